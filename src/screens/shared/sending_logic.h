#pragma once

// Sending one document to each party of a batch, and the batch's texts
// (QtCore only).

#include "core/database/row.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

namespace twl::shared {

// "1 supplier", "2 suppliers": the plural "s" only above 1.
QString counted(int n, const QString& word);

// How a batch of documents ended.
struct BatchOutcome {
    int sent = 0;
    int failed = 0;
};

// Runs `send` for each row in order, pausing batchPause() after each one
// that completed (a document saved whose folder could not be opened counts
// as sent); one that fails is counted and skipped at once, so one party's
// failure never stops the others. Each party's document is offered on its
// own, to that party; the share service tells once, at the end, what became
// of them all (see ShareBatch).
QCoro::Task<BatchOutcome> sendEach(Rows rows, std::function<QCoro::Task<>(const Row&)> send);

// The pause after each document of a batch (tests shorten it).
std::chrono::milliseconds batchPause();
void setBatchPause(std::chrono::milliseconds pause);

} // namespace twl::shared
