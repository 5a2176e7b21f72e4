#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <memory>

class FontRegistry;

// The font, colour and size ratio with which the boards write text boxes.
// Read once per run from the "TextBox" group of the client's settings file,
// with an optional font file that ships beside the program; a change of the
// settings takes effect at the next start.
class FontSetting
{
public:
    // The program's one instance, read from the client's settings on first use.
    static FontSetting &instance();

    // Reads nothing before init(). programDir has no trailing separator.
    FontSetting(std::unique_ptr<FontRegistry> registry, const QString &settingsFile, const QString &programDir);
    // Gives the font file back to the system.
    ~FontSetting();
    FontSetting(const FontSetting &) = delete;
    FontSetting &operator=(const FontSetting &) = delete;

    // Reads the settings and loads the font file; only the first call does.
    void init();

    // Colour, font, then ratio: a panel sizes its text from all three.
    template<typename Panel> void applyTo(Panel *panel) const
    {
        if (!panel)
            return;
        panel->setTextColor(m_color);
        panel->setTextFont(m_font);
        panel->setFontPixelRatio(m_pixelRatio);
    }

    double fontPixelRatio() const { return m_pixelRatio; }
    QFont font() const { return m_font; }
    QColor color() const { return m_color; }
    // The path given to the system; empty before init().
    QString fontFile() const { return m_fontFile; }

private:
    void chooseFamily(const QString &fileFamily, const QString &settingFamily);

    QFont m_font;
    QColor m_color;
    double m_pixelRatio = 0;
    QString m_fontFile;
    std::unique_ptr<FontRegistry> m_registry;
    const QString m_settingsFile;
    const QString m_programDir;
    bool m_initialised = false;
};
