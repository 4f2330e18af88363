#pragma once

#include "shell/language.h"

// The seven contact groups in the order of the contacts panel. A contact belongs to the
// group whose name equals its 类型; the phone book and batch delete windows list the same
// names from their own keys, which each language file keeps equal to the captions.
namespace talvoro {

struct ContactGroupDesign {
    const char* control;  // the group's name in the design
    const char* caption;  // design caption: the Simplified Chinese name
    LangKey captionKey;   // the caption on the panel
    LangKey listKey;      // the name in the group lists of the two windows
};

inline constexpr ContactGroupDesign kContactGroups[] = {
    {"RzGroup12", "我的朋友", {"main", "group12"}, {"delete", "combi1"}},
    {"RzGroup14", "家人", {"main", "group14"}, {"delete", "combi2"}},
    {"RzGroup15", "同事", {"main", "group15"}, {"delete", "combi3"}},
    {"RzGroup16", "同学", {"main", "group16"}, {"delete", "combi4"}},
    {"RzGroup17", "客户", {"main", "group17"}, {"delete", "combi5"}},
    {"RzGroup18", "网友", {"main", "group18"}, {"delete", "combi6"}},
    {"RzGroup13", "其他", {"main", "group13"}, {"delete", "combi7"}},
};

}  // namespace talvoro
