#pragma once

#include "fontregistry.h"

#include <QHash>

// The application's own font table (QFontDatabase application fonts): the
// fonts are this process's alone, so nothing outlives it.
class ApplicationFontRegistry : public FontRegistry
{
public:
    bool addFontFile(const QString &path) override;
    bool removeFontFile(const QString &path) override;

private:
    QHash<QString, int> m_fontIds; // path -> application font id
};
