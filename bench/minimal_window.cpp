// The toolkit's floor for the client's memory and start-up figures: one empty Qt Widgets
// window, shown and then idle.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("minimal");
    window.resize(250, 520);
    window.show();
    return QApplication::exec();
}
