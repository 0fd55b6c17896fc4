/*
 * Holds the program's Russian texts: notices indexed by flag bit, the reader's error messages, and
 * the printf-style formats of the account summary lines.
 */
#include "uConsts.h"

// Entries 0, 2 to 4, 10, 11, 13 and 15 are empty.
const std::array<QString, 16> NoticeTexts = {
    QString(),
    QStringLiteral("У Вас появился новый реферал"),
    QString(),
    QString(),
    QString(),
    QStringLiteral("У Вас новое оплачиваемое письмо"),
    QStringLiteral("У Вас новое письмо"),
    QStringLiteral("Появились новые сайты для серфинга"),
    QStringLiteral("Появились новые сайты для автосерфинга"),
    QStringLiteral("На сайте опубликована новая новость"),
    QString(),
    QString(),
    QStringLiteral("Вы продали кредиты на бирже"),
    QString(),
    QStringLiteral("Вы купили кредиты на бирже"),
    QString(),
};

const QString SInvalidReplyFormat = QStringLiteral("Неверный формат ответа");
const QString SOutdatedVersion = QStringLiteral("Вы используете устаревшую версию ПО");

// %1 is filled with QString::arg, for example with "ver" or with the name of a site item such as
// "url".
const QString SElementHoldsElements = QStringLiteral("Элемент «%1» содержит вложенные элементы вместо текста");
const QString SNegativeRowCount = QStringLiteral("Недопустимое число строк списка: %1");
const QString SOutOfMemory = QStringLiteral("Недостаточно памяти");

// The last two formats take a count, a word ending (%s) and an amount (%f); each of the others
// takes one count.
const std::array<QString, 8> StatLineFormats = {
    QStringLiteral("Количество оплачиваемых писем %d"),
    QStringLiteral("Количество сайтов для серфинга %d"),
    QStringLiteral("Количество сайтов для автосерфинга %d"),
    QStringLiteral("Количество рефералов %d"),
    QStringLiteral("Новых сообщений по внутренней почте %d"),
    QStringLiteral("Ставок на бирже кредитов %d"),
    QStringLiteral("Продажа кредитов: %d став%s на продажу %f Cr"),
    QStringLiteral("Покупка кредитов: %d став%s для покупки Cr на сумму %f $"),
};
