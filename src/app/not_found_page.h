#pragma once

#include <QWidget>

namespace twl {

// What a path that no route names shows: a short note and a way home.
class NotFoundPage : public QWidget {
    Q_OBJECT
public:
    explicit NotFoundPage(const QString& path, QWidget* parent = nullptr);

    static QString message(const QString& path);
};

} // namespace twl
