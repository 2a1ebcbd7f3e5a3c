#pragma once

#include <QString>

#include <atomic>
#include <stdexcept>

namespace twl {

// Thrown by an export that was asked to stop; whatever it was writing is
// gone (a workbook's temporary file, a PDF's), and nothing replaced the target.
class ExportCancelled : public std::runtime_error {
public:
    ExportCancelled() : std::runtime_error("The export was cancelled.") {}
};

// How far a long export has come, shared by the worker thread that writes it
// and the window that shows it; the window may ask it to stop. The writer
// sets the total once it knows it, advances per row or page, and calls
// checkpoint() between windows.
//
//   auto progress = std::make_shared<ExportProgress>();
//   bar->follow(progress);                 // shows "done of total", Cancel
//   co_await service.exportExcel(report, progress);
class ExportProgress {
public:
    // What is counted: rows read or written, then pages drawn.
    enum class Unit { Rows, Pages };

    void setTotal(qint64 total) { total_.store(total, std::memory_order_relaxed); }
    // Counts again from nothing, in `unit` (a PDF's pages after its rows).
    void restart(qint64 total, Unit unit)
    {
        unit_.store(unit, std::memory_order_relaxed);
        done_.store(0, std::memory_order_relaxed);
        total_.store(total, std::memory_order_relaxed);
    }
    Unit unit() const { return unit_.load(std::memory_order_relaxed); }
    void advance(qint64 count = 1) { done_.fetch_add(count, std::memory_order_relaxed); }
    qint64 total() const { return total_.load(std::memory_order_relaxed); }
    qint64 done() const { return done_.load(std::memory_order_relaxed); }

    void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return cancelled_.load(std::memory_order_relaxed); }
    // Throws ExportCancelled once cancel() was called.
    void checkpoint() const
    {
        if (isCancelled())
            throw ExportCancelled();
    }

private:
    std::atomic<qint64> total_{0};
    std::atomic<qint64> done_{0};
    std::atomic<bool> cancelled_{false};
    std::atomic<Unit> unit_{Unit::Rows};
};

} // namespace twl
