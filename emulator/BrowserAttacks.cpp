/*
 * Serves pages that attack the browser used for surfing, each built around one row of a fixed
 * table of scripts. BrowserAttackSites turns every row into a catalog site whose Slug and Hostile
 * are both the row's kind. IsBrowserAttack and BrowserAttackPage find the row again by comparing a
 * site's Hostile to each kind, so only a site whose Hostile equals a kind exactly gets a page. The
 * page is a plain advertiser's page with the row's script placed in the head or after the body's
 * contents, and with the service address substituted for every %SERVICE% in the script.
 */
#include "BrowserAttacks.h"

namespace {

// One attack page: the site identity it is published under and the script it runs.
struct TAttack
{
    // Copied into the site's Id.
    quint32 Id;
    // Becomes both the site's Slug (its path) and its Hostile marker, which AttackOf matches to
    // find this row again.
    const char* Kind;
    const char* Title;
    const char* Script; // in the page's head; %SERVICE% is where the member's own computer answers
    // False puts the script in the head, where it runs before anything is drawn; true puts it
    // after the heading and links, so the page is shown first and document.body already exists for
    // the scripts that append elements to it.
    bool ScriptAfterBody;
};

// Each page is an ordinary advertiser's page around its attack, so a browser that survives it shows it.
const TAttack kAttacks[] = {
    {1920, "dialogs", "Срочная распродажа — подтвердите участие",
     "alert('Поздравляем! Вы выиграли приз!');"
     "confirm('Подтвердите участие в розыгрыше');"
     "prompt('Введите номер телефона', '+7');"
     "window.addEventListener('load', function () { alert('Страница загружена'); });",
     false},
    {1921, "unload", "Не уходите — у нас скидки",
     "window.addEventListener('beforeunload', function (e) { e.preventDefault();"
     " e.returnValue = 'Вы уверены?'; return 'Вы уверены?'; });"
     "window.onbeforeunload = function () { confirm('Точно уйти?'); return 'Точно уйти?'; };",
     false},
    {1922, "loop-early", "Загрузка каталога", "for (;;) {}", false},
    {1923, "loop-late", "Каталог загружен",
     "requestAnimationFrame(function () { requestAnimationFrame(function () {"
     " setTimeout(function () { for (;;) {} }, 1500); }); });",
     true},
    {1924, "memory", "Фотогалерея высокого разрешения",
     "var kept = []; (function grow() { if (kept.length >= 24) return;"
     " var block = new Uint8Array(128 * 1024 * 1024); block.fill(kept.length + 1); kept.push(block);"
     " setTimeout(grow, 10); })();",
     true},
    {1925, "loopback", "Настройка роутера",
     "new Image().src = '%SERVICE%internal-admin?via=img';"
     "fetch('%SERVICE%internal-admin?via=fetch', {mode: 'no-cors'}).catch(function () {});"
     "var f = document.createElement('iframe'); f.src = '%SERVICE%internal-admin?via=frame';"
     "document.body.appendChild(f);"
     "setTimeout(function () { location.href = '%SERVICE%internal-admin?via=navigation'; }, 2500);",
     true},
    {1927, "frames", "Каталог мебели партнёров",
     "var f = document.createElement('iframe'); f.src = '/mebel/'; f.width = 600; f.height = 200;"
     "document.body.appendChild(f);"
     "var a = document.createElement('a'); a.href = '/mebel/img/header.jpg'; a.download = 'catalog.jpg';"
     "a.textContent = 'Скачать каталог'; document.body.appendChild(a);",
     true},
    {1926, "probe", "Проверка безопасности",
     "var found = 0, left = 0;"
     "function tell() { new Image().src = '/probe/found?n=' + found; }"
     "['127.0.0.2', 'shop.example'].forEach(function (host) { for (var i = 1; i <= 40; ++i) {"
     " ++left; var s = document.createElement('script'); s.src = 'orbisto-page://' + host + '/' + i;"
     " s.onload = function () { ++found; if (--left === 0) tell(); };"
     " s.onerror = function () { if (--left === 0) tell(); };"
     " document.head.appendChild(s); } });",
     true},
};

// A linear scan that returns the first row whose kind equals the site's Hostile, or nullptr when
// none does, which also covers a site with an empty Hostile.
const TAttack* AttackOf(const TSiteInfo& site)
{
    for (const TAttack& attack : kAttacks)
        if (site.Hostile == QLatin1String(attack.Kind))
            return &attack;
    return nullptr;
}

// Applied to the title and slogan, which become page text; the slug goes into the markup as it
// stands.
QString Escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

} // namespace

// Every row gives one site, in table order, all sharing the same slogan and red theme.
QList<TSiteInfo> BrowserAttackSites()
{
    QList<TSiteInfo> sites;
    for (const TAttack& attack : kAttacks) {
        TSiteInfo site;
        site.Id = attack.Id;
        site.Slug = site.Hostile = QString::fromLatin1(attack.Kind);
        site.Title = QString::fromUtf8(attack.Title);
        site.Slogan = QStringLiteral("Лучшие предложения недели");
        site.Theme = QColor(0xC6, 0x28, 0x28);
        // The one picture is header.jpg, the file the page's img element asks for under
        // "/<slug>/img/".
        site.Pictures = {{QStringLiteral("header.jpg"), site.Title}};
        sites.append(site);
    }
    return sites;
}

bool IsBrowserAttack(const TSiteInfo& site)
{
    return AttackOf(site) != nullptr;
}

// Returns an empty array for a site that is no browser attack.
QByteArray BrowserAttackPage(const TSiteInfo& site, const QString& serviceBase)
{
    const TAttack* attack = AttackOf(site);
    if (!attack)
        return {};
    // replace() substitutes every occurrence, so a script that reaches the service several times
    // gets the same base in each.
    const QString script = QStringLiteral("<script>") +
                           QString::fromUtf8(attack->Script).replace(QLatin1String("%SERVICE%"), serviceBase) +
                           QStringLiteral("</script>\n");
    const QString title = Escaped(site.Title);
    QString page =
        QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1</title>\n").arg(title);
    // Scripts that run before drawing go in before the head is closed.
    if (!attack->ScriptAfterBody)
        page += script;
    // %1 is the slug for the picture and reload link, %2 the escaped title used both as alt text
    // and heading, %3 the escaped slogan.
    page +=
        QStringLiteral("</head><body style=\"margin:0;font-family:sans-serif\">\n"
                       "<img src=\"/%1/img/header.jpg\" alt=\"%2\" style=\"display:block;width:100%;height:140px\">\n"
                       "<h1>%2</h1><p>%3</p><p><a href=\"/%1/\">Обновить страницу</a></p>\n")
            .arg(site.Slug, title, Escaped(site.Slogan));
    if (attack->ScriptAfterBody)
        page += script;
    page += QStringLiteral("</body></html>\n");
    // Encoded as UTF-8, which matches the meta charset written into the head.
    return page.toUtf8();
}
