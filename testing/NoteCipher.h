#pragma once

#include <optional>

#include <QString>

// The note cipher as the service's other clients speak it, written here apart
// from the program's own: AES-GCM under the key's hexadecimal digits, no
// additional data, and the Base64 of the 12-byte nonce, the ciphertext and the
// 16-byte tag. The local service seals its demo notes with it, and tests open
// what the program sent with it.
namespace NoteCipher {

// Nothing when the digits are not a 128-, 192- or 256-bit key.
std::optional<QString> seal(const QString& text, const QString& hexKey);
// Nothing when the text does not open under the key.
std::optional<QString> open(const QString& cipherText, const QString& hexKey);

} // namespace NoteCipher
