/*
 * Decides from a machine's figures whether start-up is refused, left to the user or free to go on.
 * checkMachine runs its tests in a fixed order and returns the first hit. The refusals come before
 * the warnings, so a warning implies that no refusal applied; moving a warning up could hide a
 * refusal. Only the tests on the system name vary by platform, and SystemRules supplies them.
 */
#include "system/machinecheck.h"

namespace {

constexpr int kMinMemoryMB = 1024;
constexpr int kGoodMemoryMB = 3900;
constexpr int kOpenGL20Flag = 0x20;
constexpr qint64 kMinDiskFreeMB = 2048;
constexpr int kMinFreeMemoryMB = 1024;
constexpr double kMinFreeMemoryShare = 0.1;

MachineFinding refusal(MachineFinding::Kind kind, const QString &text)
{
    return {kind, true, text, QStringLiteral("退出"), QString()};
}

MachineFinding warning(MachineFinding::Kind kind, const QString &text)
{
    return {kind, false, text, QStringLiteral("换个电脑"), QStringLiteral("先上课吧")};
}

} // namespace

SystemRules SystemRules::forWindows()
{
    // The match is case-sensitive and may sit anywhere in the name.
    return {[](const QString &name) { return name.contains(QLatin1String("xp")); },
            [](const QString &name) {
                // Prefixes are compared, so "8.1" counts as 8, while "11" matches none and is
                // reported as unusual.
                for (const char *release : {"xp", "7", "8", "10"}) {
                    if (name.startsWith(QLatin1String(release)))
                        return true;
                }
                return false;
            }};
}

SystemRules SystemRules::forLinux()
{
    return {[](const QString &) { return false; },
            [](const QString &name) {
                return !name.isEmpty() && name != QLatin1String("unknown");
            }};
}

SystemRules SystemRules::forThisPlatform()
{
    return forLinux();
}

MachineFinding checkMachine(const MachineFacts &facts, const SystemRules &rules)
{
    if (rules.refused(facts.systemName))
        return refusal(MachineFinding::OldSystem,
                       QStringLiteral("检测到您的系统版本（Win XP）不支持Orbi运行，请升级您的电脑系统"));
    if (facts.totalMemoryMB < kMinMemoryMB)
        return refusal(MachineFinding::LowMemory,
                       QStringLiteral("检测到您的系统内存小于1024MB不支持Orbi运行，请扩展电脑内存"));
    // The flags are compared as a number: one bit at 0x20 or higher is enough, and 0 is refused.
    if (facts.openGLVersionFlags < kOpenGL20Flag)
        return refusal(MachineFinding::NoOpenGL2,
                       QStringLiteral("检测您的显卡驱动不满足Orbi最低使用底线（OpenGL 2.0），请升级您的电脑显卡驱动"));
    if (facts.diskFreeMB < kMinDiskFreeMB)
        return refusal(MachineFinding::LowDisk,
                       QStringLiteral("检测到您的电脑临时目录所在硬盘小于2GB不支持Orbi运行，请进行内存整理"));
    // Both at once: a big machine with a small share free is still fine.
    const double freeShare = facts.totalMemoryMB > 0 ? double(facts.availableMemoryMB) / facts.totalMemoryMB : 0.0;
    // With 16000 MB in total and 1200 free the share is 7.5 percent, but 1200 is above 1024 and
    // passes. With 4000 MB and 300 free, both limits are missed and the machine is refused.
    if (freeShare < kMinFreeMemoryShare && facts.availableMemoryMB < kMinFreeMemoryMB)
        return refusal(MachineFinding::LowFreeMemory,
                       QStringLiteral("检测到您的电脑空闲内存小于1GB无法支持Orbi运行，请关闭部分暂时无用软件"));
    if (!rules.usual(facts.systemName))
        return warning(MachineFinding::UnusualSystem,
                       QStringLiteral("系统版本似乎有点特殊，上课体验可能会打折扣哦～ （推荐系统Win7/Win8/Win10）"));
    // Machines with 1024 to 3899 MB get here; smaller ones were refused above.
    if (facts.totalMemoryMB < kGoodMemoryMB)
        return warning(MachineFinding::LittleMemory,
                       QStringLiteral("您检测到的电脑内存小于3900MB，将会影响上课体验，升级内存可能会让您体验优化哦"));
    return {};
}
