/*
 * Maps endpoint states and default changes to the hot-plug codes that monitors hand on.
 */
#include "audioendpointmonitor.h"

std::optional<int> hotPlugCodeForState(unsigned state)
{
    switch (state) {
    case AudioEndpointActive:
        return HotPlugAdded;
    case AudioEndpointDisabled:
    case AudioEndpointNotPresent:
    case AudioEndpointUnplugged:
        return HotPlugRemoved;
    }
    // Zero or combined states such as 3 match no case.
    return std::nullopt;
}

int hotPlugCodeForDefault(AudioFlow flow)
{
    return flow == AudioFlow::Render ? HotPlugDefaultRenderChanged : HotPlugDefaultCaptureChanged;
}
