#pragma once

#include <QByteArray>
#include <QString>

// Checks detached Ed25519 signatures in the format of the minisign tool
// (https://jedisct1.github.io/minisign/), with which every release package is
// signed. A signature file has four lines:
//
//   untrusted comment: <text>
//   base64 of: algorithm (2 bytes, "Ed" or "ED"), key id (8), signature (64)
//   trusted comment: <text>
//   base64 of: the global signature (64 bytes) of signature + trusted comment
//
// "Ed" signs the file itself, "ED" its BLAKE2b-512 digest. Both the package's
// signature and the global one must verify with the public key, whose key id
// must be the signature's. The public key is the base64 line of a minisign
// public key file: "Ed" (2 bytes), key id (8), Ed25519 public key (32).
class MinisignVerifier
{
public:
    // The largest signature file accepted (minisign writes well under 10 KB).
    static constexpr qint64 MaximumSignatureSize = 16 * 1024;

    // Why the key cannot check anything (absent or malformed); empty when it can.
    static QString keyProblem(const QByteArray& publicKey);
    // Why `signatureFile` is not a valid signature of `data` by `publicKey`;
    // empty when it is. The reason is Italian, for the user.
    static QString verify(const QByteArray& data, const QByteArray& signatureFile, const QByteArray& publicKey);
};
