// The peer of the launcher's start to its catalogue page: the least a program needs to show one page
// of a site in a Qt WebEngine window. Prints "loaded ADDRESS" once the page has loaded, "failed
// ADDRESS" when it could not be loaded, and keeps showing it until it is ended.
//   pane_peer ADDRESS
#include <QApplication>
#include <QUrl>
#include <QWebEngineView>

#include <cstdio>

int main(int argc, char** argv) {
    // As the launcher does, before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: pane_peer ADDRESS\n", stderr);
        return 2;
    }
    const QUrl address(QString::fromLocal8Bit(argv[1]));
    QWebEngineView view;
    // The size of the launcher's catalogue pane.
    view.resize(830, 542);
    QObject::connect(&view, &QWebEngineView::loadFinished, [&address](bool ok) {
        std::printf("%s %s\n", ok ? "loaded" : "failed", address.toString().toLocal8Bit().constData());
        std::fflush(stdout);
    });
    view.setUrl(address);
    view.show();
    return QApplication::exec();
}
