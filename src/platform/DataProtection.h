#pragma once

#include <QString>

#include <optional>

// Per-user protection of the secrets kept in the settings file: only the same user on the same machine
// can turn a protected value back into text. A protected value starts with a marker no typed password
// carries by accident and is authenticated, so a damaged or foreign value never decrypts to garbage.
//
// Linux: libsodium secretbox under a random per-user 256-bit key, held by the Secret Service where one
// answers in time, otherwise in a key file readable only by the user under $XDG_DATA_HOME/orbisto.
// Windows: CryptProtectData.
namespace DataProtection {

// True when the text carries the marker of a protected value (it may still fail to decrypt).
bool IsProtected(QStringView stored);

// The protected form of a non-empty text; nothing when no key can be had or the platform refuses.
std::optional<QString> Protect(const QString& plain);

// The text inside a protected value; nothing when the value is not protected or does not decrypt.
std::optional<QString> Unprotect(QStringView stored);

// Test-only: keep the key in this file and never ask the Secret Service (empty path: normal mode).
// The Secret Service is also never asked while QStandardPaths' test mode is on.
void SetKeyFileForTest(const QString& path);

// Test-only: asks the Secret Service for the key once, within the usual time limit, whatever the mode;
// true when it answered (with or without a key).
bool SecretServiceAnswersForTest();

} // namespace DataProtection
