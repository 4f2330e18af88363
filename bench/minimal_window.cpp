// The toolkit's floor for the client's memory and start-up figures: one empty Qt Widgets
// window, shown and then idle.
#include <QApplication>
#include <QWidget>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Qt has taken its own options out; anything left is not ours.
    if (QApplication::arguments().size() > 1) {
        const bool help = QApplication::arguments().at(1) == "--help";
        std::fputs("usage: bench_minimal_window\n", help ? stdout : stderr);
        return help ? 0 : 2;
    }
    QWidget window;
    window.setWindowTitle("minimal");
    window.resize(250, 520);
    window.show();
    return QApplication::exec();
}
