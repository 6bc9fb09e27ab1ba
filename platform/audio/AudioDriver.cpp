/*
 * Makes empty channel maps and measures how many buffer positions a map uses.
 */
#include "platform/audio/AudioDriver.h"

#include <algorithm>

namespace audio {

ChannelMap emptyChannelMap() {
    ChannelMap map;
    // 0 is a valid position, so an unmapped channel needs -1.
    map.fill(-1);
    return map;
}

int32_t mappedCount(const ChannelMap& map) {
    int32_t count = 0;
    for (int16_t position : map)
        if (position >= 0) count = std::max<int32_t>(count, position + 1);
    return count;
}

} // namespace audio
