#include "keptpictures.h"

#include <algorithm>

void KeptPictures::keep(Picture picture, const LogicalPage *next)
{
    m_pictures.erase(std::remove_if(m_pictures.begin(), m_pictures.end(),
                                    [&](const Picture &kept) {
                                        return kept.look.page == picture.look.page
                                            || !kept.look.sameFrame(picture.look);
                                    }),
                     m_pictures.end());
    m_pictures.push_back(std::move(picture));
    const auto isNext = [next](const Picture &kept) {
        return kept.look.page == next;
    };
    const size_t limit = size_t(kPages) + size_t(std::any_of(m_pictures.begin(), m_pictures.end(), isNext));
    while (m_pictures.size() > limit)
        m_pictures.erase(std::find_if_not(m_pictures.begin(), m_pictures.end(), isNext));
}

bool KeptPictures::holds(const LogicalPage *page) const
{
    return std::any_of(m_pictures.begin(), m_pictures.end(), [page](const Picture &p) { return p.look.page == page; });
}

std::optional<KeptPictures::Picture> KeptPictures::take(const PictureLook &look)
{
    const auto kept
        = std::find_if(m_pictures.begin(), m_pictures.end(), [&](const Picture &p) { return p.look.matches(look); });
    if (kept == m_pictures.end())
        return std::nullopt;
    Picture taken = std::move(*kept);
    m_pictures.erase(kept);
    return taken;
}
