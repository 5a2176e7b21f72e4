#include "fontsetting.h"

#include "fontregistry.h"
#include "log/tavrolog.h"
#include "session/apppaths.h"
#include "session/settings.h"
#include "util/commonutils.h"

#include <QFontDatabase>

#include <cmath>

namespace {
const char *const kGroup = "TextBox";
const int kDefaultPixelSize = 14;
const char *const kDefaultColor = "#2E2E2E";
const double kDefaultPixelRatio = 0.01129;
const double kSmallestPixelRatio = 0.00001; // a ratio must be above this
// Families tried after the font file's and the configured one.
const char *const kFallbackFamilies[] = {"Source Han Sans SC Medium", "Microsoft YaHei"};

QVariant textBoxSetting(const QString &settingsFile, const char *key)
{
    return readSetting(settingsFile, QLatin1String(kGroup), QLatin1String(key));
}

struct InitialisedFontSetting
{
    FontSetting setting {createFontRegistry(), appSettingsFile(), appDir()};
    InitialisedFontSetting() { setting.init(); }
};
} // namespace

FontSetting &FontSetting::instance()
{
    // Built before the instance, so it is destroyed after it: the
    // destructor logs the font file's removal.
    TavroLog::instance();
    static InitialisedFontSetting holder;
    return holder.setting;
}

FontSetting::FontSetting(std::unique_ptr<FontRegistry> registry, const QString &settingsFile, const QString &programDir)
    : m_registry(std::move(registry))
    , m_settingsFile(settingsFile)
    , m_programDir(programDir)
{ }

FontSetting::~FontSetting()
{
    if (m_fontFile.isEmpty() || !m_registry)
        return;
    if (m_registry->removeFontFile(m_fontFile))
        TLOG_INFO(QStringLiteral("remove font file %1 success.").arg(m_fontFile));
    else
        TLOG_ERROR(QStringLiteral("remove font file %1 error.").arg(m_fontFile));
}

void FontSetting::init()
{
    if (m_initialised)
        return;
    m_initialised = true;

    const int pixelSize = textBoxSetting(m_settingsFile, "fontSize").toInt();
    m_font.setPixelSize(pixelSize < 1 ? kDefaultPixelSize : pixelSize);

    const QString colorName = textBoxSetting(m_settingsFile, "fontColor").toString();
    m_color = QColor(colorName.isEmpty() ? QLatin1String(kDefaultColor) : colorName);
    if (!m_color.isValid()) {
        TLOG_ERROR(QStringLiteral("text colour %1 is no colour, %2 is used.").arg(colorName, kDefaultColor));
        m_color = QColor(QLatin1String(kDefaultColor));
    }

    const double ratio = textBoxSetting(m_settingsFile, "fontPixelRatio").toDouble();
    m_pixelRatio = (std::isfinite(ratio) && ratio > kSmallestPixelRatio) ? ratio : kDefaultPixelRatio;

    // No font file configured is the usual case: nothing is given to the
    // system, and nothing failed.
    const QString fontFileSetting = textBoxSetting(m_settingsFile, "fontFile").toString();
    QString fileFamily;
    if (!fontFileSetting.isEmpty()) {
        // The setting is appended as it stands: it starts with its own separator.
        m_fontFile = m_programDir + fontFileSetting;
        if (m_registry)
            m_registry->addFontFile(m_fontFile); // only the family below matters
        if (!loadFontFamily(m_fontFile, &fileFamily))
            TLOG_ERROR(QStringLiteral("import font file %1 failed").arg(m_fontFile));
    }

    chooseFamily(fileFamily, textBoxSetting(m_settingsFile, "fontFamily").toString());
}

void FontSetting::chooseFamily(const QString &fileFamily, const QString &settingFamily)
{
    QStringList candidates {fileFamily, settingFamily};
    for (const char *family : kFallbackFamilies)
        candidates << QLatin1String(family);
    const QStringList known = QFontDatabase().families();
    for (const QString &family : qAsConst(candidates)) {
        if (!family.isEmpty() && known.contains(family, Qt::CaseSensitive)) {
            m_font.setFamily(family);
            return;
        }
    }
}
