#pragma once

#include "core/state/state.h"

#include <QStackedWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace twl {

// The area of a list or page that reads its rows asynchronously: a centred
// gold progress ring while loading, the failure's text centred in red, an
// empty view, or the content.
//
//   auto* view = new AsyncView(list);
//   view->setEmptyText("No customers yet");
//   view->follow(provider.state(), [](const Rows& rows) { return rows.empty(); });
class AsyncView : public QStackedWidget {
    Q_OBJECT
public:
    enum class Mode { Loading, Error, Empty, Content };

    explicit AsyncView(QWidget* content, QWidget* parent = nullptr);

    void showLoading();
    void showError(const QString& text);
    void showEmpty();
    void showContent();

    void setEmptyText(const QString& text);
    // Replaces the empty view (the view takes ownership).
    void setEmptyWidget(QWidget* widget);
    // Adds a "Retry" button under the failure's text.
    void setRetry(std::function<void()> retry);

    // Shows the state: loading, its error, empty when `isEmpty(value)`, else content.
    template <typename T, typename IsEmpty>
    void follow(const AsyncValue<T>& state, IsEmpty isEmpty)
    {
        if (state.isLoading())
            showLoading();
        else if (state.hasError())
            showError(state.errorText());
        else if (isEmpty(state.value()))
            showEmpty();
        else
            showContent();
    }

    Mode mode() const { return mode_; }
    QString errorText() const;
    QWidget* content() const { return content_; }

private:
    QWidget* content_;
    QWidget* loading_;
    QWidget* error_;
    QLabel* errorLabel_;
    QPushButton* retry_;
    QWidget* empty_;
    QLabel* emptyLabel_;
    Mode mode_ = Mode::Loading;
};

} // namespace twl
