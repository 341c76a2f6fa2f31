/*
 * Checks a minisign signature file against a byte buffer and a public key with libsodium,
 * returning an Italian reason for the user or an empty string on success. The key is decoded
 * first, keyProblem giving why it cannot be used. The signature file is then split into its four
 * lines, and both base64 payloads are decoded at exact sizes. The data becomes the signed message
 * according to the algorithm bytes and the key id is compared. Two Ed25519 checks run last: the
 * package signature over the message, and the global signature over that signature followed by the
 * trusted comment.
 */
#include "updater/MinisignVerifier.h"

#include <QList>

#include <sodium.h>

namespace {

constexpr int AlgorithmSize = 2;
constexpr int KeyIdSize = 8;
constexpr int PublicKeySize = AlgorithmSize + KeyIdSize + crypto_sign_PUBLICKEYBYTES;  // 42
constexpr int SignatureSize = AlgorithmSize + KeyIdSize + crypto_sign_BYTES;           // 74
const QByteArray UntrustedPrefix = QByteArrayLiteral("untrusted comment: ");
const QByteArray TrustedPrefix = QByteArrayLiteral("trusted comment: ");

bool sodiumReady()
{
    // libsodium must be initialised before other calls; the static runs sodium_init once, and its
    // result 1 for an already initialised library also counts as ready.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Strict base64: any character outside the alphabet fails.
bool decodeBase64(const QByteArray& text, int expectedSize, QByteArray* bytes)
{
    const auto result =
        QByteArray::fromBase64Encoding(text, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // A wrong length is refused as firmly as bad characters, so later left and mid calls always
    // find the fields they slice.
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok || result.decoded.size() != expectedSize)
        return false;
    *bytes = result.decoded;
    return true;
}

bool verifyDetached(const QByteArray& signature, const QByteArray& message, const QByteArray& key)
{
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                       reinterpret_cast<const unsigned char*>(message.constData()),
                                       static_cast<unsigned long long>(message.size()),
                                       reinterpret_cast<const unsigned char*>(key.constData())) == 0;
}

bool decodePublicKey(const QByteArray& publicKey, QByteArray* keyId, QByteArray* key)
{
    QByteArray bytes;
    // Surrounding whitespace and line ends are tolerated, and the first two decoded bytes must be
    // the algorithm "Ed".
    if (!decodeBase64(publicKey.trimmed(), PublicKeySize, &bytes) || !bytes.startsWith("Ed"))
        return false;
    *keyId = bytes.mid(AlgorithmSize, KeyIdSize);
    *key = bytes.mid(AlgorithmSize + KeyIdSize);
    return true;
}

} // namespace

QString MinisignVerifier::keyProblem(const QByteArray& publicKey)
{
    if (publicKey.trimmed().isEmpty())
        return QStringLiteral("questa versione di Torvane Updater non contiene la chiave pubblica degli "
                              "aggiornamenti ufficiali e non può installare aggiornamenti.");
    QByteArray keyId;
    QByteArray key;
    if (!decodePublicKey(publicKey, &keyId, &key))
        return QStringLiteral("la chiave pubblica degli aggiornamenti contenuta nel programma non è valida.");
    if (!sodiumReady())
        return QStringLiteral("la libreria crittografica non è disponibile.");
    return QString();
}

QString MinisignVerifier::verify(const QByteArray& data, const QByteArray& signatureFile, const QByteArray& publicKey)
{
    QByteArray keyId;
    QByteArray key;
    // Any key failure is reported through keyProblem, so both methods give the same reason.
    if (!decodePublicKey(publicKey, &keyId, &key) || !sodiumReady())
        return keyProblem(publicKey);

    const QString malformed = QStringLiteral("il file della firma non è valido.");
    // The size is checked before splitting, so an oversized file is never split into lines.
    if (signatureFile.size() > MaximumSignatureSize)
        return malformed;
    QList<QByteArray> lines = signatureFile.split('\n');
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    // A final newline leaves empty lines at the end; dropping them lets a normally written file
    // count exactly four lines.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QByteArray signature;
    QByteArray globalSignature;
    if (lines.size() != 4 || !lines.at(0).startsWith(UntrustedPrefix) ||
        !decodeBase64(lines.at(1), SignatureSize, &signature) || !lines.at(2).startsWith(TrustedPrefix) ||
        !decodeBase64(lines.at(3), crypto_sign_BYTES, &globalSignature))
        return malformed;
    // The text after the prefix, untrimmed, because the global signature covers it byte for byte.
    const QByteArray trustedComment = lines.at(2).mid(TrustedPrefix.size());

    const QByteArray algorithm = signature.left(AlgorithmSize);
    QByteArray message;
    if (algorithm == "ED") {
        // crypto_generichash is unkeyed BLAKE2b here, and with BYTES_MAX the digest is 64 bytes.
        message.resize(crypto_generichash_BYTES_MAX);
        crypto_generichash(reinterpret_cast<unsigned char*>(message.data()), crypto_generichash_BYTES_MAX,
                           reinterpret_cast<const unsigned char*>(data.constData()),
                           static_cast<unsigned long long>(data.size()), nullptr, 0);
    } else if (algorithm == "Ed") {
        message = data;
    } else {
        return QStringLiteral("la firma usa un algoritmo non supportato.");
    }
    // Comparing the key id before verifying gives a distinct reason for a file signed by another
    // key.
    if (signature.mid(AlgorithmSize, KeyIdSize) != keyId)
        return QStringLiteral("la firma non è stata fatta con la chiave degli aggiornamenti ufficiali di Torvane.");
    const QByteArray packageSignature = signature.mid(AlgorithmSize + KeyIdSize);
    if (!verifyDetached(packageSignature, message, key))
        return QStringLiteral("la firma non corrisponde al pacchetto.");
    // Binds the trusted comment to this signature, so the comment cannot be swapped while the
    // package signature still passes.
    if (!verifyDetached(globalSignature, packageSignature + trustedComment, key))
        return QStringLiteral("la firma del commento attendibile non è valida.");
    return QString();
}
