#pragma once

#include "support/TestPaths.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <sodium.h>

// Signs data as the minisign tool does, with one of the tests' own key pairs
// (tests/data/updater/<name>.key, not encrypted), so tests can make valid,
// wrong and damaged signatures of their packages. Needs libsodium (linked
// with the updater library).
class MinisignSigner
{
public:
    // The key pair `name` of the test data; qFatal when it cannot be read.
    explicit MinisignSigner(const QString& name)
    {
        if (sodium_init() < 0)
            qFatal("libsodium cannot start");
        const QList<QByteArray> secret = lines(secretKeyFile(name));
        const QByteArray key = secret.size() >= 2 ? QByteArray::fromBase64(secret.at(1)) : QByteArray();
        // "Ed", no key derivation ("\0\0"), "B2", salt (32), limits (16), key id (8), secret key (64), checksum (32).
        if (key.size() != 158 || !key.startsWith("Ed") || key.mid(2, 2) != QByteArray(2, '\0'))
            qFatal("the test key %s is not an unencrypted minisign secret key", qPrintable(name));
        m_keyId = key.mid(54, 8);
        m_secretKey = key.mid(62, crypto_sign_SECRETKEYBYTES);
        const QList<QByteArray> pub = lines(testDataPath(QStringLiteral("updater/%1.pub").arg(name)));
        if (pub.size() < 2)
            qFatal("the test key %s has no public half", qPrintable(name));
        m_publicKey = pub.at(1).trimmed();
    }

    // The base64 line of the public key, as an updater is built with it.
    QByteArray publicKey() const { return m_publicKey; }
    // The secret key file of the key pair `name`, for the minisign program itself.
    static QString secretKeyFile(const QString& name)
    {
        return testDataPath(QStringLiteral("updater/%1.key").arg(name));
    }

    // The text of a .minisig file for `data`: the BLAKE2b-512 digest signed
    // ("ED", as minisign signs by default) or the data itself ("Ed", its legacy form).
    QByteArray sign(const QByteArray& data, bool prehashed = true,
                    const QByteArray& trustedComment = QByteArrayLiteral("timestamp:1700000000\tfile:Torvane")) const
    {
        QByteArray message = data;
        if (prehashed) {
            message.resize(crypto_generichash_BYTES_MAX);
            crypto_generichash(bytes(message), crypto_generichash_BYTES_MAX, constBytes(data),
                               static_cast<unsigned long long>(data.size()), nullptr, 0);
        }
        const QByteArray signature = detached(message);
        const QByteArray global = detached(signature + trustedComment);
        const QByteArray head = QByteArray(prehashed ? "ED" : "Ed") + m_keyId;
        return "untrusted comment: signature from minisign secret key\n" + (head + signature).toBase64() +
               "\ntrusted comment: " + trustedComment + "\n" + global.toBase64() + "\n";
    }

private:
    static QList<QByteArray> lines(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll().split('\n') : QList<QByteArray>();
    }
    static unsigned char* bytes(QByteArray& data) { return reinterpret_cast<unsigned char*>(data.data()); }
    static const unsigned char* constBytes(const QByteArray& data)
    {
        return reinterpret_cast<const unsigned char*>(data.constData());
    }
    QByteArray detached(const QByteArray& message) const
    {
        QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
        crypto_sign_detached(bytes(signature), nullptr, constBytes(message),
                             static_cast<unsigned long long>(message.size()), constBytes(m_secretKey));
        return signature;
    }

    QByteArray m_keyId;
    QByteArray m_secretKey;
    QByteArray m_publicKey;
};
