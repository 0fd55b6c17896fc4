#pragma once

#include <QString>

#include <array>

// Texts of the notice flags, by bit number; empty entries are never raised.
extern const std::array<QString, 16> NoticeTexts;

extern const QString SInvalidReplyFormat; // "Неверный формат ответа"
extern const QString SOutdatedVersion;    // "Вы используете устаревшую версию ПО"

// Failures of our own reply reader, where the XML library or the allocator would have its own words.
extern const QString SElementHoldsElements; // %1: element name
extern const QString SNegativeRowCount;     // %1: the count
extern const QString SOutOfMemory;

// The eight count lines of the account summary, in label order (%d integer, %s text, %f two decimals).
extern const std::array<QString, 8> StatLineFormats;
