// The smallest Qt Widgets program that shows a main window: the baseline of
// the start-up and memory figures.

#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Minimal"));
    window.resize(1024, 720);
    window.show();
    return app.exec();
}
