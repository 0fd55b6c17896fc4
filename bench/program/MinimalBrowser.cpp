// The reference of the whole-program benchmark's surfing figures: the least a Qt program showing a page
// in a QWebEngineView costs, built with the same Qt and engine and given the same engine settings as the
// agent's browser (off the record, Russian, windows-1251 by default, no pop-ups).
//
// Usage: orbisto-minimal-browser WIDTHxHEIGHT [URL]
// Each line on standard input is an address to show next. A page counts as on view as the agent counts
// its own: the second animation frame after its content is parsed, told by a script in a world of its
// own. "on-view N" is printed then (N counts the pages shown), "ready" once the window is up.

#include <QApplication>
#include <QSocketNotifier>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString kDrawn = u"minimal-browser-drawn"_s;

class TPage : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;
    int Shown = 0;

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int, const QString&) override
    {
        if (message != kDrawn)
            return;
        std::printf("on-view %d\n", ++Shown);
        std::fflush(stdout);
    }
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
};

} // namespace

int main(int argc, char* argv[])
{
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--lang="))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + (flags.isEmpty() ? "" : " ") + "--lang=ru-RU");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QStringList size = args.value(1, u"1024x768"_s).split(u'x');

    QWebEngineProfile profile; // off the record
    profile.setHttpAcceptLanguage(u"ru-RU"_s);
    profile.settings()->setDefaultTextEncoding(u"windows-1251"_s);
    profile.settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    QWebEngineScript drawn;
    drawn.setInjectionPoint(QWebEngineScript::DocumentReady);
    drawn.setWorldId(QWebEngineScript::ApplicationWorld);
    drawn.setRunsOnSubFrames(false);
    drawn.setSourceCode(u"requestAnimationFrame(function () { requestAnimationFrame(function () { console.log('%1'); "
                        u"}); });"_s.arg(kDrawn));

    QWebEngineView view;
    auto* page = new TPage(&profile, &view);
    page->scripts().insert(drawn);
    view.setPage(page);
    view.setWindowTitle(u"Minimal browser"_s);
    view.resize(size.value(0).toInt(), size.value(1).toInt());
    view.show();
    if (args.size() > 2)
        page->load(QUrl(args.at(2)));
    std::printf("ready\n");
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, count);
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1))
            page->load(QUrl(QString::fromUtf8(pending.left(end).trimmed())));
    });
    const int code = QApplication::exec();
    delete page; // before its profile
    return code;
}
