/*
 * Probes the program's windows for legibility and layout tests. TextSamples grabs a window as an
 * image. For each visible label, enabled push button, check box, news label and the first 20 rows
 * of each item view, it pairs the colour the text is drawn in with the colour of the ground behind
 * it. TextBoxes works out where label and check box text is painted and whether it overflows its
 * widget. TAllWindows fills the global records with a sample account, points the service addresses
 * at ports with no listener and opens every window, so the probes can inspect all of them.
 */
#include "WindowProbe.h"

#include "GlobalRecords.h"
#include "SetupFixture.h"
#include "app/uConfig.h"
#include "app/uLogin.h"
#include "common/DateTime.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uNewsLabel.h"
#include "platform/BuildConfig.h"
#include "protocol/uTypes.h"
#include "referal/uGrid.h"
#include "referal/uReferal.h"
#include "referal/uReferalBirg.h"
#include "referal/uStatBirg.h"
#include "serfing/uSerfing.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTcpServer>
#include <QTest>

namespace {

// The colour most pixels of `area` have: the background a text is painted on.
QColor DominantColor(const QImage& image, const QRect& area)
{
    // Alpha is forced to opaque, so one colour seen with different alpha values is counted once.
    QHash<QRgb, int> counts;
    // Clipping keeps pixel() inside the image when a widget reaches past the window's edge.
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000u];
    QRgb best = 0;
    int bestCount = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // Strict > keeps the first of several equally common colours in hash order, which is
        // unspecified; an empty area returns black.
        if (it.value() > bestCount) {
            best = it.key();
            bestCount = it.value();
        }
    }
    return QColor::fromRgb(best);
}

// The colour of the pixel in `area` that stands out most from `background`: for an underlined link,
// the colour of its underline.
QColor MostDistinctColor(const QImage& image, const QRect& area, const QColor& background)
{
    QColor best = background;
    // Starting below 0 lets the first pixel always win; an empty area returns the background
    // itself.
    double bestDistance = -1;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            const QColor c = QColor::fromRgb(image.pixel(x, y));
            // Sum of the red, green and blue differences as fractions, from 0 to 3; for example,
            // white against black gives 3.
            const double d = std::abs(c.redF() - background.redF()) + std::abs(c.greenF() - background.greenF()) +
                             std::abs(c.blueF() - background.blueF());
            if (d > bestDistance) {
                bestDistance = d;
                best = c;
            }
        }
    }
    return best;
}

QString Describe(const QWidget* window, const QWidget* w, const QString& text)
{
    // Gives window title, widget class and text, such as "Login / QLabel / Password".
    return window->windowTitle() + QStringLiteral(" / ") + QString::fromLatin1(w->metaObject()->className()) +
           QStringLiteral(" / ") + text;
}

bool Shown(const QWidget* w, const QWidget* window)
{
    // isVisibleTo asks whether the widget would show while window shows, and the empty-rect check
    // drops zero-sized widgets.
    return w->isVisibleTo(window) && !w->rect().isEmpty();
}

quint16 ClosedPort()
{
    // The server takes a free local port and closes on return, leaving a port number with nothing
    // listening on it.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

} // namespace

QList<TTextSample> TextSamples(QWidget* window)
{
    // RGB32 gives every pixel a fixed 0xffRRGGBB form for the colour counts.
    const QImage shot = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QList<TTextSample> samples;
    // Maps a rectangle from a widget's coordinates into the window's, which are the screenshot's.
    const auto inWindow = [window](const QWidget* w, const QRect& r) {
        return QRect(w->mapTo(window, r.topLeft()), r.size());
    };
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!Shown(w, window))
            continue;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            // Empty labels and labels showing a picture have no text to check.
            if (label->text().isEmpty() || !label->pixmap().isNull())
                continue;
            samples.append({w, Describe(window, w, label->text()), label->palette().color(label->foregroundRole()),
                            DominantColor(shot, inWindow(w, w->rect()))});
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            // Inactive controls are exempt; a raised button's text stands on the colour its bevel is
            // filled with, a flat one's on whatever is behind it.
            if (button->text().isEmpty() || !button->isEnabled())
                continue;
            const QColor ground = button->isFlat() ? DominantColor(shot, inWindow(w, w->rect()))
                                                   : button->palette().color(QPalette::Button);
            samples.append(
                {w, Describe(window, w, button->text()), button->palette().color(QPalette::ButtonText), ground});
        } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
            samples.append({w, Describe(window, w, box->text()), box->palette().color(box->foregroundRole()),
                            DominantColor(shot, inWindow(w, w->rect()))});
        } else if (auto* news = dynamic_cast<TNewsLabel*>(w)) {
            const QColor ground = DominantColor(shot, inWindow(w, w->rect()));
            samples.append(
                {w, Describe(window, w, QStringLiteral("title")), news->palette().color(QPalette::WindowText), ground});
            const TTextRect more = news->MoreRect();
            // The link area becomes a QRect from its left, top, width and the difference of bottom
            // and top.
            const QRect moreBox(more.Left, more.Top, more.Width(), more.Bottom - more.Top);
            // The link's colour is read from the pixels rather than the palette: the pixel in its
            // box most unlike the ground.
            samples.append({w, Describe(window, w, news->MoreText()),
                            MostDistinctColor(shot, inWindow(w, moreBox), ground), ground});
        } else if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
            const QAbstractItemModel* model = view->model();
            // At most 20 rows are sampled, and a view without a model yields none.
            for (int row = 0; model && row < std::min(model->rowCount(), 20); ++row) {
                for (int column = 0; column < model->columnCount(); ++column) {
                    const QModelIndex index = model->index(row, column);
                    const QRect cell = view->visualRect(index);
                    // Cells out of sight are skipped, and so are selected cells, which are painted
                    // in highlight colours.
                    if (cell.isEmpty() || view->selectionModel()->isSelected(index))
                        continue;
                    // A brush from the model's ForegroundRole takes precedence; otherwise the view
                    // palette's Text colour is used.
                    const QVariant brush = model->data(index, Qt::ForegroundRole);
                    const QColor text =
                        brush.isValid() ? brush.value<QBrush>().color() : view->palette().color(QPalette::Text);
                    samples.append({w, Describe(window, w, QStringLiteral("row %1 column %2").arg(row).arg(column)),
                                    text, DominantColor(shot, inWindow(view->viewport(), cell))});
                }
            }
        }
    }
    return samples;
}

QList<TTextBox> TextBoxes(QWidget* window)
{
    QList<TTextBox> boxes;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!Shown(w, window))
            continue;
        const QPoint origin = w->mapTo(window, QPoint(0, 0));
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->text().isEmpty() || !label->pixmap().isNull())
                continue;
            // contentsRect already excludes the frame; the margin is taken off each side to get
            // where text may go.
            const QRect inside =
                label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
            QRect painted;
            if (label->wordWrap()) {
                // Wrapped text is measured within the available width, so its height grows with
                // the number of lines.
                painted = label->fontMetrics().boundingRect(inside, int(label->alignment()) | Qt::TextWordWrap,
                                                            label->text());
            } else {
                const QSize size = label->fontMetrics().size(Qt::TextSingleLine, label->text());
                // Single-line text keeps its natural size, placed as the label's alignment places
                // it.
                painted = QStyle::alignedRect(label->layoutDirection(), label->alignment(), size, inside);
            }
            // The overflow flag is set when the painted rectangle does not fit inside the
            // available area.
            boxes.append(
                {Describe(window, w, label->text()), w, painted.translated(origin), !inside.contains(painted)});
        } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
            const QSize needed = box->sizeHint();
            // A check box is taken to need its sizeHint width; the reported box is capped at the
            // widget's width, and it overflows when the hint is wider.
            const QRect painted(QPoint(0, 0), QSize(std::min(needed.width(), box->width()), box->height()));
            boxes.append(
                {Describe(window, w, box->text()), w, painted.translated(origin), needed.width() > box->width()});
        }
    }
    return boxes;
}

void FillSampleAccount()
{
    // Clearing first means no earlier test's records remain beside the sample ones.
    ClearGlobalRecords();
    Account.info.Login = QStringLiteral("tester");
    Account.info.balance = 4.85855;
    Account.info.cr = 125;
    Account.info.rate = 300;
    Account.info.count_ref = 3;
    Account.paidmail_count = 2;
    Account.serfing_count = 5;
    Account.autoserfing_count = 7;
    Account.mail_count = 1;
    Account.News.Name = QStringLiteral("Новые тарифы на рекламу");
    Account.News.Date = DateTimeFromQt(QDateTime(QDate(2008, 12, 31), QTime(12, 0)));
    Account.News.URL = QStringLiteral("http://127.0.0.1:1/news");

    const TDateTime now = Now();
    Referals.clear();
    // Gives member1, member5 and member10, with date_akt now minus 1, 5 and 10.
    for (double age : {1.0, 5.0, 10.0}) {
        TUser user;
        user.Login = QStringLiteral("member%1").arg(int(age));
        user.date_akt = now - age;
        Referals.append(user);
    }
    ReferalBirgList = TInterface6(2);
    StatBirgList = TInterface7(2);
}

TAllWindows::TAllWindows() : FSetup(std::make_unique<TSetupFixture>())
{
    // Configuration and runtime files go under FDir, so the windows neither read nor write the
    // user's own.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FDir.filePath(QStringLiteral("config"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(FDir.path()));
    // Each ClosedPort call yields a port with no listener, so any request the windows make fails
    // instead of reaching a real service.
    BuildConfig::SetBuildValueForTest(BuildConfig::Key::ServiceBaseUrl,
                                      QStringLiteral("http://127.0.0.1:%1/").arg(ClosedPort()));
    BuildConfig::SetBuildValueForTest(BuildConfig::Key::LoginBaseUrl,
                                      QStringLiteral("http://127.0.0.1:%1/").arg(ClosedPort()));
    Setup->SetTimerUpdate(false);
    FillSampleAccount();

    // These three windows are owned here and are destroyed in reverse order by the destructor.
    FLogin = std::make_unique<TfrmLogin>();
    FConfig = std::make_unique<TfrmConfig>();
    FMain = std::make_unique<TfrmMain>();
    for (QWidget* w : {FLogin.get(), FConfig.get(), FMain.get()})
        w->show();

    // The child windows are stored in the program's globals, as the main window would store them,
    // and are tracked only through FChildren.
    frmSerfing = new TfrmSerfing(false);
    frmAutoSerfing = new TfrmSerfing(true);
    frmReferal = new TfrmReferal();
    frmReferalBirg = new TfrmReferalBirg();
    frmStatBirg = new TfrmStatBirg();
    for (QWidget* w :
         std::initializer_list<QWidget*>{frmSerfing, frmAutoSerfing, frmReferal, frmReferalBirg, frmStatBirg}) {
        // FChildren holds QPointers, which become null when a window is deleted, so later loops
        // skip windows that have already gone.
        FChildren.append(w);
        w->showNormal();
        // A fixed size after showNormal gives every run the same layout to measure.
        w->resize(800, 500);
    }
    frmReferal->vtReferal->Fill(true);
    frmReferalBirg->vtReferalBirg->Fill(false);
    frmStatBirg->vtStatlBirg->Fill(false);
    // The surfing window asking for the picture's number: message, picture and the five buttons.
    for (QPushButton* b : {frmSerfing->btn1, frmSerfing->btn2, frmSerfing->btn3, frmSerfing->btn4, frmSerfing->btn5})
        b->setText(QString::number(10 + b->x()));
    frmSerfing->ShowPanels(6);
    // Lets pending layout and paint events run before any probe grabs the windows.
    QCoreApplication::processEvents();
}

TAllWindows::~TAllWindows()
{
    for (const QPointer<QWidget>& w : FChildren)
        if (w)
            w->close();
    // Deletions posted while the windows closed are carried out now, before the owned windows and
    // the build values go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    FMain.reset();
    FConfig.reset();
    FLogin.reset();
    // Restores the addresses the constructor changed.
    BuildConfig::ResetBuildValuesForTest();
}

QList<QWidget*> TAllWindows::Windows() const
{
    QList<QWidget*> all{FLogin.get(), FConfig.get(), FMain.get()};
    // Only child windows that still exist are listed.
    for (const QPointer<QWidget>& w : FChildren)
        if (w)
            all.append(w.data());
    return all;
}
