#pragma once

#include <QString>

#include <array>

// Texts of the notice flags, by bit number; empty entries are never raised.
extern const std::array<QString, 16> NoticeTexts;

extern const QString SInvalidReplyFormat;  // "Неверный формат ответа"
extern const QString SOutdatedVersion;     // "Вы используете устаревшую версию ПО"
