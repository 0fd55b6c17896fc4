/*
 * Builds the HTML pages the emulator serves: the advertisers' sites with their subpages and promo
 * landing, the pieces of an oversized page, the service's own pages, counter statistics and error
 * pages. Pages are assembled as QString from shared pieces: the document head with its
 * windows-1251 declaration, a themed style sheet, menus, pictures and the counter block. Nearly
 * every public function ends in EncodeHtml, which returns the bytes to send; InternalError is the
 * exception and is a fixed ASCII literal. Links inside site pages are relative, so the caller must
 * serve them under each site's own folder.
 */
#include "Pages.h"

#include "common/AnsiCodePage.h"

#include <QStringList>

#include <iterator>

namespace Pages {
namespace {

// Applied to every title, caption, slogan and query-derived value put into the markup, so
// characters such as < and & cannot break the page.
QString esc(const QString& text)
{
    return text.toHtmlEscaped();
}

// The charset named here must match the bytes EncodeHtml produces. siteHead rewrites only the
// opening <head> tag of this text for its capital-letter variant.
const QString kHeadStart =
    QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r\n<html>\r\n<head>\r\n"
                   "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">\r\n");

// QColor::name() gives "#rrggbb", used both for the menu background and for headings.
QString style(const QColor& theme)
{
    return QStringLiteral("<style type=\"text/css\">\r\n"
                          "body { font-family: Tahoma, Verdana, sans-serif; font-size: 14px; margin: 0; "
                          "background: #f6f5f0; color: #333; }\r\n"
                          "#page { width: 760px; margin: 0 auto; background: #fff; padding-bottom: 16px; }\r\n"
                          "#menu { background: %1; padding: 8px 16px; }\r\n"
                          "#menu a { color: #fff; font-weight: bold; margin-right: 18px; text-decoration: none; }\r\n"
                          "h1 { color: %1; font-size: 22px; margin: 16px; }\r\n"
                          "p { margin: 10px 16px; line-height: 1.45; }\r\n"
                          ".goods td { text-align: center; padding: 8px; }\r\n"
                          ".note { color: #777; font-size: 12px; }\r\n"
                          "</style>\r\n")
        .arg(theme.name());
}

// The counter block of the outside rating service, as advertisers paste it into their pages.
QString counterBlock(int counterId, bool multiLine)
{
    // The same id goes into both the statistics link and the image address. The multi-line variant
    // splits the tags across lines, while the single-line one keeps each tag on one line.
    const QString id = QString::number(counterId);
    if (multiLine) {
        return QStringLiteral("<!-- begin of Top100 code -->\r\n"
                              "<a href=\"http://counter.example/stats?%1\"\r\n   target=\"_blank\">\r\n"
                              "<img src=\"http://counter.example/cnt?%1\"\r\n     width=\"88\" height=\"31\" "
                              "border=\"0\" alt=\"Top100\"></a>\r\n"
                              "<!-- end of Top100 code -->\r\n")
            .arg(id);
    }
    return QStringLiteral("<!-- begin of Top100 code --><a href=\"http://counter.example/stats?%1\" "
                          "target=\"_blank\"><img src=\"http://counter.example/cnt?%1\" width=\"88\" height=\"31\" "
                          "border=\"0\" alt=\"Top100\"></a><!-- end of Top100 code -->\r\n")
        .arg(id);
}

QString siteMenu()
{
    // The price.html and contacts.html targets correspond to the page names "price" and "contacts"
    // that SiteSubpage answers.
    return QStringLiteral("<div id=\"menu\"><a href=\"./\">Главная</a><a href=\"price.html\">Цены</a>"
                          "<a href=\"contacts.html\">Контакты</a></div>\r\n");
}

QString siteHead(const TSiteInfo& site, const QString& title, bool capitalHead)
{
    QString html = kHeadStart;
    // Only the opening tag changes case; the caller must write the matching closing tag, as
    // SitePage does with </HEAD>.
    if (capitalHead)
        html.replace(QLatin1String("<head>"), QLatin1String("<HEAD>"));
    html += QLatin1String("<title>") + esc(title) + QLatin1String("</title>\r\n") + style(site.Theme);
    return html;
}

QString headerPicture(const TSiteInfo& site)
{
    // The first picture is the header banner, and a site without pictures gets no banner.
    if (site.Pictures.isEmpty())
        return {};
    const TSitePicture& header = site.Pictures.first();
    return QStringLiteral("<img src=\"img/%1\" width=\"760\" height=\"140\" alt=\"%2\">\r\n")
        .arg(header.File, esc(header.Caption));
}

QString goodsTable(const TSiteInfo& site)
{
    // Pictures after the first are goods; at least two pictures are needed for any cell. Each
    // caption serves as both alt text and label, and each cell links to the price page.
    if (site.Pictures.size() < 2)
        return {};
    QString html = QStringLiteral("<table class=\"goods\" align=\"center\"><tr>\r\n");
    for (qsizetype i = 1; i < site.Pictures.size(); ++i) {
        const TSitePicture& picture = site.Pictures.at(i);
        html += QStringLiteral("<td><a href=\"price.html\"><img src=\"img/%1\" width=\"220\" height=\"160\" "
                               "border=\"0\" alt=\"%2\"></a><br>%2</td>\r\n")
                    .arg(picture.File, esc(picture.Caption));
    }
    return html + QStringLiteral("</tr></table>\r\n");
}

// A warehouse price list as shops paste it whole into their main page: several megabytes of rows.
const QString kPriceListStart =
    QStringLiteral("<h2>Прайс-лист склада</h2>\r\n<table align=\"center\" border=\"1\" cellpadding=\"3\" "
                   "cellspacing=\"0\">\r\n<tr><th>Артикул</th><th>Наименование</th><th>Ед.</th><th>Цена, руб.</th>"
                   "</tr>\r\n");
const QString kPriceListEnd = QStringLiteral("</table>\r\n");

QString priceListRows(int rows)
{
    static const QString kGoods[] = {
        QStringLiteral("Кирпич облицовочный красный, М150"), QStringLiteral("Блок газобетонный D500 600×300×200"),
        QStringLiteral("Смесь штукатурная гипсовая, 30 кг"), QStringLiteral("Утеплитель минераловатный, 50 мм"),
        QStringLiteral("Металлочерепица, лист 1,18×2,25 м"), QStringLiteral("Доска обрезная, сосна 50×150×6000"),
    };
    QString html;
    // About 110 characters per row is reserved up front to avoid repeated growth on multi-megabyte
    // lists.
    html.reserve(rows * 110);
    for (int i = 0; i < rows; ++i) {
        // For example, row 0 is article 100000, the first of the goods, price 35; row 1 is 100001,
        // the second, price 72. Goods repeat every six rows, and prices stay between 35 and 4034.
        html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>шт.</td><td>%3</td></tr>\r\n")
                    .arg(100000 + i)
                    .arg(kGoods[i % std::size(kGoods)])
                    .arg(35 + (i * 37) % 4000);
    }
    return html;
}

QString priceList(int rows)
{
    return kPriceListStart + priceListRows(rows) + kPriceListEnd;
}

QString simplePage(const QString& title, const QString& body)
{
    // Service and index pages use a fixed blue theme and no banner; only the body varies.
    return kHeadStart + QLatin1String("<title>") + esc(title) + QLatin1String("</title>\r\n") +
           style(QColor(0x0F, 0x91, 0xD6)) + QLatin1String("</head>\r\n<body>\r\n<div id=\"page\">\r\n") + body +
           QLatin1String("</div>\r\n</body>\r\n</html>\r\n");
}

QString serviceMenu(const QString& base)
{
    // `base` must end with "/", since "chat/", "forum/…" and "?cf=…" are appended to it directly.
    return QStringLiteral("<div id=\"menu\"><a href=\"%1\">Главная</a><a href=\"%1?cf=reg-newr\">Регистрация</a>"
                          "<a href=\"%1chat/\">Чат</a><a href=\"%1forum/index.php?showforum=103\">Форум</a></div>\r\n")
        .arg(base);
}

} // namespace

QByteArray EncodeHtml(const QString& html)
{
    QString safe;
    safe.reserve(html.size());
    for (const QChar c : html) {
        // A character of code 0x80 or more that ToAnsi turns into "?" is taken as having no
        // single-byte form and becomes a decimal reference, for example "&#8364;". ASCII is passed
        // through untouched, so a literal "?" is never replaced.
        if (c.unicode() >= 0x80 && ToAnsi(QStringView(&c, 1)) == "?")
            safe += QLatin1String("&#") + QString::number(c.unicode()) + QLatin1Char(';');
        else
            safe += c;
    }
    return ToAnsi(safe);
}

QByteArray SitesIndex(const QString& sitesBase)
{
    QString body = QStringLiteral("<h1>Рекламодатели</h1>\r\n<p>Сайты, которые сервис показывает в серфинге:</p>\r\n"
                                  "<ul>\r\n");
    for (const TSiteInfo& site : SiteCatalog()) {
        // Unreachable sites are listed without a link, so the index never points at an address
        // that will not answer.
        if (site.Unreachable)
            body += QStringLiteral("<li>%1 (сайт недоступен)</li>\r\n").arg(esc(site.Title));
        else
            body += QStringLiteral("<li><a href=\"%1%2/\">%3</a></li>\r\n").arg(sitesBase, site.Slug, esc(site.Title));
    }
    body += QStringLiteral("</ul>\r\n");
    return EncodeHtml(simplePage(QStringLiteral("Рекламодатели"), body));
}

QByteArray SitePage(const TSiteInfo& site)
{
    // Each site writes its scripts a little differently, as real pages do.
    const bool english = site.Slug == QLatin1String("english");
    const bool tour = site.Slug == QLatin1String("tour");
    QString html = siteHead(site, site.Title, english);
    html += QStringLiteral("<script type=\"text/javascript\">\r\n");
    // The capital-letter variant still defines cameFrom and pageAddress, the two names showVisit
    // reads, so the shared function below works for every site.
    if (english) {
        // Written by hand years ago: capitals, and a framed-page check the agent leaves alone.
        html += QStringLiteral("var Document = document;\r\nfunction ESCAPE(s) { return escape(s); }\r\n"
                               "var cameFrom = ESCAPE(Document.Referrer);\r\n"
                               "var framedFrom = escape(top.document.referrer);\r\n"
                               "var pageAddress = escape(document.URL);\r\n");
    } else {
        html += QStringLiteral("var cameFrom = escape(document.referrer);\r\n"
                               "var pageAddress = escape(document.URL);\r\n");
    }
    html += QStringLiteral("function showVisit() {\r\n"
                           "  var from = unescape(cameFrom);\r\n"
                           "  document.getElementById('from').innerHTML = from ? from : 'прямой заход';\r\n"
                           "}\r\n</script>\r\n");
    // The closing tag's case follows the `english` choice made for the opening tag in siteHead.
    html += english ? QStringLiteral("</HEAD>\r\n") : QStringLiteral("</head>\r\n");
    html += QStringLiteral("<body onload=\"showVisit()\">\r\n<div id=\"page\">\r\n");
    html += headerPicture(site) + siteMenu();
    html += QLatin1String("<h1>") + esc(site.Slogan) + QLatin1String("</h1>\r\n");
    for (const QString& paragraph : site.Paragraphs)
        html += QLatin1String("<p>") + esc(paragraph) + QLatin1String("</p>\r\n");
    html += goodsTable(site);
    if (site.PriceListRows > 0)
        html += priceList(site.PriceListRows);
    html += QStringLiteral("<p class=\"note\">Вы пришли к нам с адреса: <span id=\"from\"></span></p>\r\n");
    // The tour agency pasted its counter twice, with a line between the two blocks.
    if (tour && site.CounterId != 0)
        html += counterBlock(site.CounterId, false) + QStringLiteral("<p class=\"note\">Мы в рейтингах</p>\r\n");
    if (site.CounterId != 0)
        html += counterBlock(tour ? site.CounterId + 1 : site.CounterId, english);
    html += QStringLiteral("</div>\r\n</body>\r\n</html>\r\n");
    return EncodeHtml(html);
}

THugePage HugePage(const TSiteInfo& site)
{
    THugePage page;
    // Head stops right after the price-list header row, so Rows can be sent any number of times
    // before Tail closes the table and the page. The three parts are encoded separately, so the
    // caller can concatenate their bytes directly.
    page.Head =
        EncodeHtml(siteHead(site, site.Title, false) + QStringLiteral("</head>\r\n<body>\r\n<div id=\"page\">\r\n") +
                   headerPicture(site) + siteMenu() + QLatin1String("<h1>") + esc(site.Slogan) +
                   QLatin1String("</h1>\r\n") + kPriceListStart);
    // About 57 KiB of rows: few writes for a gigabyte, little to keep.
    page.Rows = EncodeHtml(priceListRows(600));
    page.Tail = EncodeHtml(kPriceListEnd + QStringLiteral("</div>\r\n</body>\r\n</html>\r\n"));
    return page;
}

QByteArray SiteSubpage(const TSiteInfo& site, const QString& page)
{
    QString title;
    QString body;
    // Only "price" and "contacts" are known pages; any other name returns an empty array.
    if (page == QLatin1String("price")) {
        title = QStringLiteral("Цены — ") + site.Title;
        body = QStringLiteral("<h1>Цены</h1>\r\n<table align=\"center\" border=\"1\" cellpadding=\"6\" "
                              "cellspacing=\"0\">\r\n<tr><th>Товар или услуга</th><th>Цена, руб.</th></tr>\r\n");
        int price = 1990;
        // One row per goods picture, with each price three times the last plus 490: 1990, 6460,
        // 19870 and so on.
        for (qsizetype i = 1; i < site.Pictures.size(); ++i, price = price * 3 + 490)
            body +=
                QStringLiteral("<tr><td>%1</td><td>%2</td></tr>\r\n").arg(esc(site.Pictures.at(i).Caption)).arg(price);
        body += QStringLiteral("<tr><td>Консультация специалиста</td><td>бесплатно</td></tr>\r\n</table>\r\n");
    } else if (page == QLatin1String("contacts")) {
        title = QStringLiteral("Контакты — ") + site.Title;
        body = QStringLiteral("<h1>Контакты</h1>\r\n<p>Адрес: г. Москва, ул. Ленина, д. 25, офис 14.</p>\r\n"
                              "<p>Телефон: +7 (495) 123-45-67, ежедневно с 9:00 до 21:00.</p>\r\n"
                              "<p>Электронная почта: info@example.ru</p>\r\n");
    } else {
        return {};
    }
    QString html = siteHead(site, title, false) + QStringLiteral("</head>\r\n<body>\r\n<div id=\"page\">\r\n") +
                   headerPicture(site) + siteMenu() + body + QStringLiteral("</div>\r\n</body>\r\n</html>\r\n");
    return EncodeHtml(html);
}

QByteArray PromoLanding(const TSiteInfo& site, bool cookieAccepted)
{
    QString html = siteHead(site, site.Title, false);
    html += QStringLiteral("<script type=\"text/javascript\">var cameFrom = escape(document.referrer);</script>\r\n"
                           "</head>\r\n<body>\r\n<div id=\"page\">\r\n");
    html += headerPicture(site) + siteMenu();
    html += QLatin1String("<h1>") + esc(site.Slogan) + QLatin1String("</h1>\r\n");
    // The caller decides whether the browser sent back the cookie; the only difference in the page
    // is the discount paragraph.
    if (cookieAccepted) {
        html += QStringLiteral("<p id=\"discount\"><b>Ваша персональная скидка 15% активирована!</b> Покажите этот "
                               "экран продавцу или введите код при оформлении заказа.</p>\r\n");
    } else {
        html += QStringLiteral("<p id=\"discount\"><b>Скидку сохранить не удалось:</b> браузер не вернул cookie. "
                               "Разрешите cookie и обновите страницу.</p>\r\n");
    }
    for (const QString& paragraph : site.Paragraphs)
        html += QLatin1String("<p>") + esc(paragraph) + QLatin1String("</p>\r\n");
    html += goodsTable(site);
    // The promo page uses the single-line counter block, whatever the site.
    if (site.CounterId != 0)
        html += counterBlock(site.CounterId, false);
    html += QStringLiteral("</div>\r\n</body>\r\n</html>\r\n");
    return EncodeHtml(html);
}

QByteArray ServiceMain(const QString& serviceBase)
{
    const QString body =
        serviceMenu(serviceBase) +
        QStringLiteral("<h1>Orbisto — сервис почтовых рассылок</h1>\r\n"
                       "<p>Раскрутка сайта и эффективная реклама: оплачиваемые письма, серфинг и автосерфинг, "
                       "биржа рефералов и биржа кредитов.</p>\r\n"
                       "<p>Участники получают деньги за чтение писем и просмотр сайтов рекламодателей, "
                       "рекламодатели — живых посетителей по честной цене.</p>\r\n"
                       "<p><a href=\"%1?cf=reg-newr\">Зарегистрируйтесь</a> и установите агент, чтобы "
                       "зарабатывать, не открывая сайт.</p>\r\n")
            .arg(serviceBase);
    return EncodeHtml(simplePage(QStringLiteral("Orbisto — сервис почтовых рассылок"), body));
}

QByteArray Registration(const QString& serviceBase)
{
    const QString body =
        serviceMenu(serviceBase) +
        QStringLiteral(
            "<h1>Регистрация нового участника</h1>\r\n"
            "<form method=\"get\" action=\"%1\">\r\n<input type=\"hidden\" name=\"cf\" value=\"reg-newr\">\r\n"
            "<p>Логин: <input type=\"text\" name=\"login\" size=\"24\"></p>\r\n"
            "<p>Пароль: <input type=\"password\" name=\"pass\" size=\"24\"></p>\r\n"
            "<p>Электронная почта: <input type=\"text\" name=\"email\" size=\"30\"></p>\r\n"
            "<p>Кто вас пригласил (логин): <input type=\"text\" name=\"ref\" size=\"24\"></p>\r\n"
            "<p><input type=\"submit\" value=\"Зарегистрироваться\"></p>\r\n</form>\r\n"
            "<p class=\"note\">Регистрируясь, вы соглашаетесь с правилами сервиса.</p>\r\n")
            .arg(serviceBase);
    return EncodeHtml(simplePage(QStringLiteral("Регистрация — Orbisto"), body));
}

QByteArray Chat(const QString& serviceBase)
{
    const QString body =
        serviceMenu(serviceBase) +
        QStringLiteral("<h1>Чат участников</h1>\r\n"
                       "<p><b>Семён</b> [12:01]: Всем привет! Кто уже пробовал новую биржу?</p>\r\n"
                       "<p><b>Алёна</b> [12:03]: Я продала 5000 кредитов, всё прошло за минуту.</p>\r\n"
                       "<p><b>Фёдор</b> [12:04]: А серфинг сегодня щедрый, сайтов много.</p>\r\n"
                       "<p><b>Модератор</b> [12:10]: Напоминаем: реклама в чате запрещена.</p>\r\n");
    return EncodeHtml(simplePage(QStringLiteral("Чат — Orbisto"), body));
}

QByteArray Forum(const QString& serviceBase, const QString& forumId, const QString& refId)
{
    QString body = serviceMenu(serviceBase) + QStringLiteral("<h1>Форум: раздел «Агент и серфинг»</h1>\r\n");
    // The section note appears only when a forum id was given; a missing inviter id is shown as a
    // dash.
    if (!forumId.isEmpty())
        body += QStringLiteral("<p class=\"note\">Раздел №%1, пригласивший участник №%2.</p>\r\n")
                    .arg(esc(forumId), esc(refId.isEmpty() ? QStringLiteral("—") : refId));
    body += QStringLiteral("<ul>\r\n<li>Как настроить прокси в агенте? (14 ответов)</li>\r\n"
                           "<li>Автосерфинг не засчитывает просмотры — решено (7 ответов)</li>\r\n"
                           "<li>Выплаты за декабрь: отчёты участников (52 ответа)</li>\r\n"
                           "<li>Предложения по новой версии агента (23 ответа)</li>\r\n</ul>\r\n");
    return EncodeHtml(simplePage(QStringLiteral("Форум — Orbisto"), body));
}

QByteArray News(const QString& serviceBase, int id)
{
    const QString body =
        serviceMenu(serviceBase) + QStringLiteral("<h1>Новость №%1</h1>\r\n"
                                                  "<p>Уважаемые участники! Мы продолжаем улучшать сервис: подробности "
                                                  "читайте в этой новости и обсуждайте на форуме.</p>\r\n"
                                                  "<p>С уважением, администрация Orbisto.</p>\r\n")
                                       .arg(id);
    return EncodeHtml(simplePage(QStringLiteral("Новости — Orbisto"), body));
}

QByteArray Advert(const QString& serviceBase, int index)
{
    static const char16_t* const titles[] = {u"Раскрутка сайта", u"Биржа рефералов", u"Оплачиваемые письма"};
    // Maps any index, including zero or negative ones, onto the three titles. For example, 1 gives
    // 0, 4 gives 0 and 0 gives 2, since (-1 % 3 + 3) % 3 is 2.
    const QString title = QString::fromUtf16(titles[((index - 1) % 3 + 3) % 3]);
    const QString body = serviceMenu(serviceBase) + QLatin1String("<h1>") + esc(title) +
                         QStringLiteral("</h1>\r\n<p>Закажите рекламу в личном кабинете: от 1$ за 1000 "
                                        "показов, оплата любым удобным способом.</p>\r\n");
    return EncodeHtml(simplePage(title + QStringLiteral(" — Orbisto"), body));
}

QByteArray CounterStats(int counterId, int hits)
{
    // `hits` is shown as given; the counting happens in the caller.
    const QString body = QStringLiteral("<h1>Top100: статистика сайта №%1</h1>\r\n"
                                        "<p>Просмотров через агент за время работы: %2.</p>\r\n")
                             .arg(counterId)
                             .arg(hits);
    return EncodeHtml(simplePage(QStringLiteral("Top100 — статистика"), body));
}

QByteArray NotFound()
{
    return EncodeHtml(simplePage(QStringLiteral("404 — страница не найдена"),
                                 QStringLiteral("<h1>404</h1>\r\n<p>Страница не найдена.</p>\r\n")));
}

QByteArray InternalError()
{
    // A fixed ASCII page in the plain style of a stock server error, so it skips EncodeHtml and
    // the site styling.
    return QByteArrayLiteral("<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\r\n<html><head>\r\n"
                             "<title>500 Internal Server Error</title>\r\n</head><body>\r\n"
                             "<h1>Internal Server Error</h1>\r\n<p>The server encountered an internal error or "
                             "misconfiguration and was unable to complete your request.</p>\r\n</body></html>\r\n");
}

} // namespace Pages
