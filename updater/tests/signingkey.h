#pragma once

#include <QByteArray>

#include <memory>

// An Ed25519 key pair made for one test, signing as the package publisher does.
class SigningKey
{
public:
    SigningKey();
    ~SigningKey();

    bool isValid() const;
    QByteArray publicKey() const; // raw 32 bytes
    QByteArray sign(const QByteArray &message) const; // raw 64 bytes

private:
    struct Key;
    std::unique_ptr<Key> m_key;
};
