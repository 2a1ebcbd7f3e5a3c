#pragma once

// The frame both party detail sheets (customer, supplier) share: a body
// shown once the first read of the history has ended, an error text in its
// place while no read has succeeded, and the history read again off the UI
// thread after every counted write (reloads coalesce to one per event-loop
// turn; a newer read supersedes an older one). What a read gives is set in
// place by the sheet's `showHistory`: nothing is rebuilt.

#include "core/database/db_notifier.h"
#include "core/database/local_db.h"
#include "core/state/state.h"
#include "widgets/theme/app_theme.h"
#include "screens/shared/shared_ui.h"
#include "widgets/list_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>

namespace twl::shared {

template <typename History>
class PartyDetail : public QWidget {
public:
    // Reads the history on a background read's connection; it is copied to
    // the worker, so it captures plain values only (the party's id).
    using Reader = std::function<History(SqlDb&)>;

protected:
    explicit PartyDetail(Reader reader) : reader_(std::move(reader)) {}

    // Sets the shown history in place.
    virtual void showHistory(const History& history) = 0;

    // Adds the party's header to `layout`: `badge` beside its name (in
    // `nameFont`) over its phone when it has one, `spacing` apart. Gives the
    // name's label.
    QLabel* addHeader(QVBoxLayout* layout, QWidget* badge, const Row& party, const QFont& nameFont, int spacing)
    {
        auto* header = new QHBoxLayout;
        header->setSpacing(spacing);
        header->addWidget(badge);
        auto* names = new QVBoxLayout;
        names->setSpacing(2);
        QLabel* name = nameLabel(party.text(QStringLiteral("name")), this);
        name->setFont(nameFont);
        names->addWidget(name);
        if (!party.isNull(QStringLiteral("phone"))) {
            QLabel* phone = plainLabel(party.text(QStringLiteral("phone")), this);
            phone->setProperty("secondary", true);
            names->addWidget(phone);
        }
        header->addLayout(names, 1);
        layout->addLayout(header);
        return name;
    }

    // Adds the "TRANSACTION HISTORY" heading, the "No transactions yet." line
    // and the history list ("HistoryRows", as tall as its tiles, painted by
    // `delegate`, which it takes) to `layout` of `body`.
    void addHistoryList(QVBoxLayout* layout, QWidget* body, RecordTileDelegate* delegate)
    {
        QLabel* heading = plainLabel(QStringLiteral("TRANSACTION HISTORY"), body);
        heading->setProperty("muted", true);
        heading->setFont(AppTheme::textFont(12, 600));
        layout->addWidget(heading);

        none_ = plainLabel(QStringLiteral("No transactions yet."), body);
        none_->setObjectName(QStringLiteral("NoTransactions"));
        none_->setProperty("secondary", true);
        layout->addWidget(none_);

        history_ = new RecordListView(body);
        history_->setObjectName(QStringLiteral("HistoryRows"));
        history_->setTileDelegate(delegate);
        history_->setSpacing(TileSpacing{0, 12, 0, 0});
        history_->setFitToContents(true);
        history_->rowModel()->setDisplayText([](const Row& row) { return row.text("title"); });
        layout->addWidget(history_);
    }

    // Shows `rows` in the history list by id (kept rows stay put), or the
    // "No transactions yet." line without any.
    void setHistoryRows(const Rows& rows)
    {
        none_->setVisible(rows.isEmpty());
        history_->setVisible(!rows.isEmpty());
        history_->setRows(rows);
    }

    // Adds `body` (hidden until the first read has ended) and the error text
    // below it to `layout`, then starts the first read. The property
    // "historyLoads" counts the reads that have ended.
    void startReading(QVBoxLayout* layout, QWidget* body)
    {
        body_ = body;
        body_->setObjectName(QStringLiteral("HistoryBody"));
        body_->hide();
        layout->addWidget(body_);
        failure_ = colouredLabel(QString(), AppTheme::error, this);
        failure_->setObjectName(QStringLiteral("HistoryError"));
        failure_->setAlignment(Qt::AlignCenter);
        failure_->setWordWrap(true);
        failure_->hide();
        layout->addWidget(failure_);
        layout->addStretch(1);

        reloadTimer_.setSingleShot(true);
        reloadTimer_.setInterval(0);
        connect(&reloadTimer_, &QTimer::timeout, this, [this] { reload(); });
        connect(&dbChangeProvider(), &Notifier::changed, this, [this] { reloadTimer_.start(); });
        reload();
    }

private:
    QCoro::Task<> reload()
    {
        QPointer<PartyDetail> self(this);
        const int generation = ++generation_;
        try {
            auto read = LocalDb::instance().readInBackground(reader_);
            const History history = co_await std::move(read);
            if (!self || generation != self->generation_)
                co_return; // closed, or a newer read is under way
            self->showHistory(history);
            self->failure_->hide();
            self->body_->show();
        } catch (...) {
            if (!self || generation != self->generation_)
                co_return;
            // The history shown stays until a read succeeds.
            if (!self->body_->isVisible()) {
                self->failure_->setText(describeException(std::current_exception()));
                self->failure_->show();
            }
        }
        self->setProperty("historyLoads", self->property("historyLoads").toInt() + 1);
    }

    Reader reader_;
    QLabel* none_ = nullptr;
    RecordListView* history_ = nullptr;
    QWidget* body_ = nullptr;
    QLabel* failure_ = nullptr;
    QTimer reloadTimer_;
    int generation_ = 0;
};

} // namespace twl::shared
