// The editor's dialog templates. Fixed texts (labels beside the controls) have id 0: code never
// addresses them, the scripts show them.
#include "editor/dialog/editor_templates.h"

#include <cstdio>
#include <iterator>

namespace kelvo {
namespace {

// Describes the layout of the editor's dialogs as constant data: one array of controls for each
// dialog, gathered at the end into a single table that pairs the array with a number, a caption
// and a size. A dialog class gives its number, the lookup below finds the matching entry, and the
// platform layer builds the live controls from it. Control ids mean something only together with
// their template: 1020 is the road type in 100 but the prefab model in 101. Changing an id here
// therefore also means changing the dialog code that addresses it. Nothing is modified at run
// time, so pointers into the table stay valid for the whole program.
#define EDITOR_TEMPLATE(number, caption, width, height, controls)                                  \
    plat_dialog_template_t {                                                                       \
        number, caption, width, height, controls, uint32_t(std::size(controls))                    \
    }

// 100 "Road Edge Properties": the look, materials, kind and flags across the top, the two
// sides' equipment in "Left" and "Right", the buttons along the bottom. Radio groups: 1 kind,
// 2/3 left/right noise power, 4/5 left/right transition, 6/7 left/right sidewalk size.
const plat_control_def_t ROAD_CONTROLS[] = {
    {0, PLAT_CTL_STATIC, "Road type"},
    {1020, PLAT_CTL_COMBO, ""},
    {0, PLAT_CTL_STATIC, "Road shader"},
    {1021, PLAT_CTL_COMBO, ""},
    {901, PLAT_CTL_STATIC, "Center shader"},
    {1032, PLAT_CTL_COMBO, ""},
    {902, PLAT_CTL_STATIC, "Distance type"},
    {1035, PLAT_CTL_COMBO, ""},
    {1102, PLAT_CTL_RADIO, "Road", 0, 1},
    {1103, PLAT_CTL_RADIO, "City road", 0, 1},
    {1104, PLAT_CTL_RADIO, "Terrain", 0, 1},
    {1135, PLAT_CTL_CHECK, "Half road step"},
    {1137, PLAT_CTL_CHECK, "No speed signs"},
    {1136, PLAT_CTL_CHECK, "Show in ui map"},
    {1134, PLAT_CTL_CHECK, "No Traffic"},
    {1138, PLAT_CTL_CHECK, "No Boundary"},
    {1139, PLAT_CTL_CHECK, "No random sign"},
    {1140, PLAT_CTL_CHECK, "Cracks"},
    // The left side.
    {0, PLAT_CTL_GROUP, "Left"},
    {0, PLAT_CTL_STATIC, "Road height offset"},
    {1004, PLAT_CTL_EDIT, ""},
    {1132, PLAT_CTL_CHECK, "Shift models"},
    {0, PLAT_CTL_STATIC, "Model dist"},
    {1011, PLAT_CTL_EDIT, ""},
    {0, PLAT_CTL_STATIC, "Model offset"},
    {1008, PLAT_CTL_EDIT, ""},
    {0, PLAT_CTL_STATIC, "Model"},
    {1023, PLAT_CTL_COMBO, ""},
    {1130, PLAT_CTL_CHECK, "Invert railing"},
    {0, PLAT_CTL_STATIC, "Railing offset"},
    {1006, PLAT_CTL_EDIT, ""},
    {0, PLAT_CTL_STATIC, "Railing"},
    {1022, PLAT_CTL_COMBO, ""},
    {0, PLAT_CTL_STATIC, "Terrain Shader"},
    {1024, PLAT_CTL_COMBO, ""},
    {0, PLAT_CTL_STATIC, "Quad Count"},
    {1000, PLAT_CTL_EDIT, ""},
    {0, PLAT_CTL_STATIC, "Profile coef."},
    {1001, PLAT_CTL_EDIT, ""},
    {0, PLAT_CTL_STATIC, "Terrain profile"},
    {1028, PLAT_CTL_COMBO, ""},
    {0, PLAT_CTL_STATIC, "Vegetation"},
    {1030, PLAT_CTL_COMBO, ""},
    {0, PLAT_CTL_STATIC, "Sidewalk"},
    {1033, PLAT_CTL_COMBO, ""},
    {0, PLAT_CTL_STATIC, "Noise power"},
    {1090, PLAT_CTL_RADIO, "0%", 0, 2},
    {1091, PLAT_CTL_RADIO, "50%", 0, 2},
    {1092, PLAT_CTL_RADIO, "100%", 0, 2},
    {0, PLAT_CTL_STATIC, "Transition"},
    {1096, PLAT_CTL_RADIO, "4", 0, 4},
    {1097, PLAT_CTL_RADIO, "8", 0, 4},
    {1098, PLAT_CTL_RADIO, "16", 0, 4},
    {0, PLAT_CTL_STATIC, "Sidewalk size"},
    {1105, PLAT_CTL_RADIO, "2 m", 0, 6},
    {1106, PLAT_CTL_RADIO, "8 m", 0, 6},
    {1107, PLAT_CTL_RADIO, "12 m", 0, 6},
    {1112, PLAT_CTL_RADIO, "0 m", 0, 6},
    // The right side; its size label (900) reads "Quad size" on a terrain road.
    {0, PLAT_CTL_GROUP, "Right"},
    {0, PLAT_CTL_STATIC, "Road height offset"},
    {1005, PLAT_CTL_EDIT, ""},
    {1133, PLAT_CTL_CHECK, "Shift models"},
    {0, PLAT_CTL_STATIC, "Model dist"},
    {1010, PLAT_CTL_EDIT, ""},
    {0, PLAT_CTL_STATIC, "Model offset"},
    {1009, PLAT_CTL_EDIT, ""},
    {0, PLAT_CTL_STATIC, "Model"},
    {1027, PLAT_CTL_COMBO, ""},
    {1131, PLAT_CTL_CHECK, "Invert railing"},
    {0, PLAT_CTL_STATIC, "Railing offset"},
    {1007, PLAT_CTL_EDIT, ""},
    {0, PLAT_CTL_STATIC, "Railing"},
    {1026, PLAT_CTL_COMBO, ""},
    {0, PLAT_CTL_STATIC, "Terrain Shader"},
    {1025, PLAT_CTL_COMBO, ""},
    {0, PLAT_CTL_STATIC, "Quad Count"},
    {1002, PLAT_CTL_EDIT, ""},
    {0, PLAT_CTL_STATIC, "Profile coef."},
    {1003, PLAT_CTL_EDIT, ""},
    {0, PLAT_CTL_STATIC, "Terrain profile"},
    {1029, PLAT_CTL_COMBO, ""},
    {0, PLAT_CTL_STATIC, "Vegetation"},
    {1031, PLAT_CTL_COMBO, ""},
    {0, PLAT_CTL_STATIC, "Sidewalk"},
    {1034, PLAT_CTL_COMBO, ""},
    {0, PLAT_CTL_STATIC, "Noise power"},
    {1093, PLAT_CTL_RADIO, "0%", 0, 3},
    {1094, PLAT_CTL_RADIO, "50%", 0, 3},
    {1095, PLAT_CTL_RADIO, "100%", 0, 3},
    {0, PLAT_CTL_STATIC, "Transition"},
    {1099, PLAT_CTL_RADIO, "4", 0, 5},
    {1100, PLAT_CTL_RADIO, "8", 0, 5},
    {1101, PLAT_CTL_RADIO, "16", 0, 5},
    {900, PLAT_CTL_STATIC, "Sidewalk size"},
    {1108, PLAT_CTL_RADIO, "2m", 0, 7},
    {1109, PLAT_CTL_RADIO, "8 m", 0, 7},
    {1110, PLAT_CTL_RADIO, "12 m", 0, 7},
    {1111, PLAT_CTL_RADIO, "0 m", 0, 7},
    {1, PLAT_CTL_PUSH, "OK"},
    {890, PLAT_CTL_PUSH, "Use as defaults"},
    {1051, PLAT_CTL_PUSH, "Reset Stamps"},
    {891, PLAT_CTL_PUSH, "Edit Signs"},
    {2, PLAT_CTL_PUSH, "Cancel"},
};

// 101 "Prefab Edge Properties", the full form for a placed prefab; the origin is shown only.
const plat_control_def_t PREFAB_CONTROLS[] = {
    {0, PLAT_CTL_STATIC, "Prefab model"},
    {1020, PLAT_CTL_COMBO, ""},
    {0, PLAT_CTL_STATIC, "Prefab look"},
    {1030, PLAT_CTL_COMBO, ""},
    {0, PLAT_CTL_STATIC, "Navigation"},
    {1031, PLAT_CTL_COMBO, ""},
    {0, PLAT_CTL_STATIC, "Y rotation"},
    {1002, PLAT_CTL_EDIT, ""},
    {0, PLAT_CTL_STATIC, "Z rotation"},
    {1003, PLAT_CTL_EDIT, ""},
    {1131, PLAT_CTL_CHECK, "No Boundary"},
    {1132, PLAT_CTL_CHECK, "Show in ui map"},
    {0, PLAT_CTL_STATIC, "Node #"},
    {1021, PLAT_CTL_COMBO, ""},
    {0, PLAT_CTL_STATIC, "Origin"},
    {1004, PLAT_CTL_EDIT, "", PLAT_CTL_DISABLED},
    {0, PLAT_CTL_STATIC, "Terrain shader"},
    {1022, PLAT_CTL_COMBO, ""},
    {0, PLAT_CTL_STATIC, "Quad Count"},
    {1000, PLAT_CTL_EDIT, ""},
    {0, PLAT_CTL_STATIC, "Profile coef."},
    {1001, PLAT_CTL_EDIT, ""},
    {0, PLAT_CTL_STATIC, "Terrain profile"},
    {1023, PLAT_CTL_COMBO, ""},
    {0, PLAT_CTL_STATIC, "Vegetation"},
    {1024, PLAT_CTL_COMBO, ""},
    {1130, PLAT_CTL_CHECK, "Use traffic light"},
    {1133, PLAT_CTL_CHECK, "State Border"},
    {0, PLAT_CTL_STATIC, "Node 0"},
    {1025, PLAT_CTL_COMBO, ""},
    {0, PLAT_CTL_STATIC, "Node 1"},
    {1026, PLAT_CTL_COMBO, ""},
    {0, PLAT_CTL_STATIC, "Node 2"},
    {1027, PLAT_CTL_COMBO, ""},
    {0, PLAT_CTL_STATIC, "Node 3"},
    {1028, PLAT_CTL_COMBO, ""},
    {902, PLAT_CTL_STATIC, "Distance type"},
    {1029, PLAT_CTL_COMBO, ""},
    {1, PLAT_CTL_PUSH, "OK"},
    {890, PLAT_CTL_PUSH, "Use as defaults"},
    {2, PLAT_CTL_PUSH, "Cancel"},
};

// 102 "Node Properties"; group 900's caption is the node's index and flags. The two edges' type
// and index are shown only.
const plat_control_def_t NODE_CONTROLS[] = {
    {900, PLAT_CTL_GROUP, ""},
    {0, PLAT_CTL_STATIC, "Position"},
    {1000, PLAT_CTL_EDIT, ""},
    {1001, PLAT_CTL_EDIT, ""},
    {1002, PLAT_CTL_EDIT, ""},
    {0, PLAT_CTL_STATIC, "Direction"},
    {1003, PLAT_CTL_EDIT, ""},
    {1004, PLAT_CTL_EDIT, ""},
    {1005, PLAT_CTL_EDIT, ""},
    {0, PLAT_CTL_GROUP, "Forward Edge"},
    {0, PLAT_CTL_STATIC, "Type"},
    {1006, PLAT_CTL_EDIT, "", PLAT_CTL_READ_ONLY},
    {0, PLAT_CTL_STATIC, "Index"},
    {1007, PLAT_CTL_EDIT, "", PLAT_CTL_READ_ONLY},
    {0, PLAT_CTL_GROUP, "Backward Edge"},
    {904, PLAT_CTL_STATIC, "Type"},
    {1008, PLAT_CTL_EDIT, "", PLAT_CTL_READ_ONLY},
    {905, PLAT_CTL_STATIC, "Index"},
    {1009, PLAT_CTL_EDIT, "", PLAT_CTL_READ_ONLY},
    {0, PLAT_CTL_STATIC, "Road name"},
    {1020, PLAT_CTL_COMBO, ""},
    {1131, PLAT_CTL_CHECK, "Show road name in UI map"},
    {1130, PLAT_CTL_CHECK, "Disable city arrow"},
    {1, PLAT_CTL_PUSH, "OK"},
    {2, PLAT_CTL_PUSH, "Cancel"},
};

// 103 "Prefab Edge Properties", the short form for the editor's template of new prefabs.
const plat_control_def_t PREFAB_TEMPLATE_CONTROLS[] = {
    {900, PLAT_CTL_STATIC, "Prefab model"},
    {1020, PLAT_CTL_COMBO, ""},
    {901, PLAT_CTL_STATIC, "Prefab look"},
    {1021, PLAT_CTL_COMBO, ""},
    {904, PLAT_CTL_STATIC, "Rotation Y"},
    {1001, PLAT_CTL_EDIT, ""},
    {903, PLAT_CTL_STATIC, "Rotation Z"},
    {1000, PLAT_CTL_EDIT, ""},
    {902, PLAT_CTL_STATIC, "Origin"},
    {1022, PLAT_CTL_COMBO, ""},
    {1, PLAT_CTL_PUSH, "OK"},
    {890, PLAT_CTL_PUSH, "Use as defaults"},
    {2, PLAT_CTL_PUSH, "Cancel"},
};

// 104 "Signs Properties": the signs on the left, the selected sign and its boards on the right.
// Radio groups: 1 board, 2 direction, 3 arrow.
const plat_control_def_t SIGNS_CONTROLS[] = {
    {1070, PLAT_CTL_LIST, ""},
    {1050, PLAT_CTL_PUSH, "Add"},
    {1051, PLAT_CTL_PUSH, "Remove"},
    {0, PLAT_CTL_STATIC, "Model"},
    {1020, PLAT_CTL_COMBO, ""},
    {0, PLAT_CTL_STATIC, "Position coef"},
    {1002, PLAT_CTL_EDIT, ""},
    {0, PLAT_CTL_STATIC, "Height"},
    {1001, PLAT_CTL_EDIT, ""},
    {0, PLAT_CTL_STATIC, "Side Offset"},
    {1000, PLAT_CTL_EDIT, ""},
    {0, PLAT_CTL_STATIC, "Y rotation"},
    {1003, PLAT_CTL_EDIT, ""},
    {1130, PLAT_CTL_CHECK, "Follow Road Dir"},
    {0, PLAT_CTL_GROUP, "Additional board information"},
    {0, PLAT_CTL_GROUP, "Board"},
    {1092, PLAT_CTL_RADIO, "#1", 0, 1},
    {1093, PLAT_CTL_RADIO, "#2", 0, 1},
    {1094, PLAT_CTL_RADIO, "#3", 0, 1},
    {0, PLAT_CTL_GROUP, "Direction"},
    {1100, PLAT_CTL_RADIO, "N", 0, 2},
    {1101, PLAT_CTL_RADIO, "E", 0, 2},
    {1102, PLAT_CTL_RADIO, "S", 0, 2},
    {1103, PLAT_CTL_RADIO, "W", 0, 2},
    {1099, PLAT_CTL_RADIO, "None", 0, 2},
    {0, PLAT_CTL_STATIC, "Text #1"},
    {1021, PLAT_CTL_COMBO, ""},
    {0, PLAT_CTL_STATIC, "Text #2"},
    {1022, PLAT_CTL_COMBO, ""},
    {0, PLAT_CTL_STATIC, "Road"},
    {1023, PLAT_CTL_COMBO, ""},
    {0, PLAT_CTL_GROUP, "Arrow"},
    {1095, PLAT_CTL_RADIO, "None", 0, 3},
    {1096, PLAT_CTL_RADIO, "Left", 0, 3},
    {1097, PLAT_CTL_RADIO, "Right", 0, 3},
    {1098, PLAT_CTL_RADIO, "Straight", 0, 3},
    {1, PLAT_CTL_PUSH, "Close"},
};

// 105 "Model Item Properties": the item's place, model and look.
const plat_control_def_t MODEL_CONTROLS[] = {
    {902, PLAT_CTL_GROUP, ""},
    {0, PLAT_CTL_STATIC, "Position"},
    {1000, PLAT_CTL_EDIT, ""},
    {1001, PLAT_CTL_EDIT, ""},
    {1002, PLAT_CTL_EDIT, ""},
    {0, PLAT_CTL_STATIC, "Rotation"},
    {1003, PLAT_CTL_EDIT, ""},
    {1004, PLAT_CTL_EDIT, ""},
    {1005, PLAT_CTL_EDIT, ""},
    {0, PLAT_CTL_STATIC, "Scale"},
    {1006, PLAT_CTL_EDIT, ""},
    {1007, PLAT_CTL_EDIT, ""},
    {1008, PLAT_CTL_EDIT, ""},
    {0, PLAT_CTL_STATIC, "Model"},
    {1020, PLAT_CTL_COMBO, ""},
    {0, PLAT_CTL_STATIC, "Variant"},
    {1021, PLAT_CTL_COMBO, ""},
    {0, PLAT_CTL_STATIC, "Distance type :"},
    {1022, PLAT_CTL_COMBO, ""},
    {1, PLAT_CTL_PUSH, "OK"},
    {890, PLAT_CTL_PUSH, "Use as defaults"},
    {2, PLAT_CTL_PUSH, "Cancel"},
};

// 110 "Buildings Edge Properties"; static 902 shows the edge's index and length.
const plat_control_def_t BUILDINGS_CONTROLS[] = {
    {900, PLAT_CTL_GROUP, "Buildings scheme"},
    {1020, PLAT_CTL_COMBO, ""},
    {901, PLAT_CTL_GROUP, "First Building"},
    {1021, PLAT_CTL_COMBO, ""},
    {0, PLAT_CTL_STATIC, "Look :"},
    {1022, PLAT_CTL_COMBO, ""},
    {0, PLAT_CTL_STATIC, "Rnd seed"},
    {1000, PLAT_CTL_EDIT, ""},
    {1130, PLAT_CTL_CHECK, "No Acc"},
    {0, PLAT_CTL_STATIC, "Distance type"},
    {1023, PLAT_CTL_COMBO, ""},
    {902, PLAT_CTL_STATIC, ""},
    {1, PLAT_CTL_PUSH, "OK"},
    {890, PLAT_CTL_PUSH, "Use as defaults"},
    {2, PLAT_CTL_PUSH, "Cancel"},
};

// 112 "Mover Properties".
const plat_control_def_t MOVER_CONTROLS[] = {
    {0, PLAT_CTL_STATIC, "Mover model"},
    {1020, PLAT_CTL_COMBO, ""},
    {0, PLAT_CTL_STATIC, "Speed"},
    {1000, PLAT_CTL_EDIT, ""},
    {0, PLAT_CTL_STATIC, "Delay at end"},
    {1001, PLAT_CTL_EDIT, ""},
    {1050, PLAT_CTL_PUSH, "Append node"},
    {1051, PLAT_CTL_PUSH, "Remove last node"},
    {1130, PLAT_CTL_CHECK, "Active during day"},
    {1131, PLAT_CTL_CHECK, "Active during night"},
    {1132, PLAT_CTL_CHECK, "Bounce at end"},
    {1133, PLAT_CTL_CHECK, "Follow dir"},
    {1134, PLAT_CTL_CHECK, "Use curved path"},
    {0, PLAT_CTL_STATIC, "Distance type"},
    {1021, PLAT_CTL_COMBO, ""},
    {1, PLAT_CTL_PUSH, "OK"},
    {2, PLAT_CTL_PUSH, "Cancel"},
};

// 114 "Mission point Item Properties".
const plat_control_def_t MISSION_POINT_CONTROLS[] = {
    {0, PLAT_CTL_STATIC, "Company"},
    {1020, PLAT_CTL_COMBO, ""},
    {1, PLAT_CTL_PUSH, "OK"},
    {2, PLAT_CTL_PUSH, "Cancel"},
};

// 115 "City Item Properties".
const plat_control_def_t CITY_CONTROLS[] = {
    {0, PLAT_CTL_STATIC, "City"},
    {1020, PLAT_CTL_COMBO, ""},
    // The area, in metres.
    {0, PLAT_CTL_STATIC, "Width"},
    {1000, PLAT_CTL_EDIT, ""},
    {0, PLAT_CTL_STATIC, "Height"},
    {1001, PLAT_CTL_EDIT, ""},
    {1, PLAT_CTL_PUSH, "OK"},
    {2, PLAT_CTL_PUSH, "Cancel"},
};

// 116 "Quest Properties".
const plat_control_def_t QUEST_CONTROLS[] = {
    {0, PLAT_CTL_STATIC, "Quest"},
    {1020, PLAT_CTL_COMBO, ""},
    {1050, PLAT_CTL_PUSH, "Append node"},
    {1051, PLAT_CTL_PUSH, "Remove node"},
    {1, PLAT_CTL_PUSH, "OK"},
    {2, PLAT_CTL_PUSH, "Cancel"},
};

// 117 "No Weather Item Properties": the area's size in metres.
const plat_control_def_t NO_WEATHER_CONTROLS[] = {
    {0, PLAT_CTL_STATIC, "Width"},
    {1000, PLAT_CTL_EDIT, ""},
    // In metres, as the width.
    {0, PLAT_CTL_STATIC, "Height"},
    {1001, PLAT_CTL_EDIT, ""},
    {1, PLAT_CTL_PUSH, "OK"},
    {2, PLAT_CTL_PUSH, "Cancel"},
};

// 118 "Misc Item Properties", for a bus stop: its type, then its name, unique id and the mission
// definitions that use it.
const plat_control_def_t MISC_CONTROLS[] = {
    {0, PLAT_CTL_STATIC, "Model type"},
    {1020, PLAT_CTL_COMBO, ""},
    // Shown only.
    {0, PLAT_CTL_STATIC, "Name"},
    {1001, PLAT_CTL_EDIT, "", PLAT_CTL_DISABLED},
    {0, PLAT_CTL_STATIC, "Unique ID"},
    {1000, PLAT_CTL_EDIT, "", PLAT_CTL_DISABLED},
    {0, PLAT_CTL_STATIC, "Used in:"},
    {1070, PLAT_CTL_LIST, "", PLAT_CTL_DISABLED},
    {1, PLAT_CTL_PUSH, "OK"},
    {2, PLAT_CTL_PUSH, "Cancel"},
};

// 119 "Animated Model Item Properties"; its "Quest" list holds the animated models.
const plat_control_def_t ANIMATED_MODEL_CONTROLS[] = {
    {0, PLAT_CTL_STATIC, "Quest"},
    {1020, PLAT_CTL_COMBO, ""},
    {1050, PLAT_CTL_PUSH, "Append node"},
    {1051, PLAT_CTL_PUSH, "Remove last node"},
    {1, PLAT_CTL_PUSH, "OK"},
    {2, PLAT_CTL_PUSH, "Cancel"},
};

// 120 "Mission Model Item Properties": the model item's controls (as 105), then its missions.
const plat_control_def_t MISSION_MODEL_CONTROLS[] = {
    {902, PLAT_CTL_GROUP, ""},
    {0, PLAT_CTL_STATIC, "Position"},
    {1000, PLAT_CTL_EDIT, ""},
    {1001, PLAT_CTL_EDIT, ""},
    {1002, PLAT_CTL_EDIT, ""},
    {0, PLAT_CTL_STATIC, "Rotation"},
    {1003, PLAT_CTL_EDIT, ""},
    {1004, PLAT_CTL_EDIT, ""},
    {1005, PLAT_CTL_EDIT, ""},
    {0, PLAT_CTL_STATIC, "Scale"},
    {1006, PLAT_CTL_EDIT, ""},
    {1007, PLAT_CTL_EDIT, ""},
    {1008, PLAT_CTL_EDIT, ""},
    {0, PLAT_CTL_STATIC, "Model"},
    {1020, PLAT_CTL_COMBO, ""},
    {0, PLAT_CTL_STATIC, "Variant"},
    {1021, PLAT_CTL_COMBO, ""},
    {0, PLAT_CTL_STATIC, "Distance type :"},
    {1022, PLAT_CTL_COMBO, ""},
    // The missions the item serves: the chosen one of 1023 is added to 1070.
    {0, PLAT_CTL_STATIC, "Valid for these missions"},
    {1070, PLAT_CTL_LIST, ""},
    {1023, PLAT_CTL_COMBO, ""},
    {1050, PLAT_CTL_PUSH, "Add"},
    {1051, PLAT_CTL_PUSH, "Remove"},
    {1, PLAT_CTL_PUSH, "OK"},
    {890, PLAT_CTL_PUSH, "Use as defaults"},
    {2, PLAT_CTL_PUSH, "Cancel"},
};

// 107 "Select Stamp".
const plat_control_def_t STAMP_CONTROLS[] = {
    {0, PLAT_CTL_STATIC, "Stamp template"},
    {1070, PLAT_CTL_LIST, ""},
    {0, PLAT_CTL_STATIC, "Stamp shader"},
    {1071, PLAT_CTL_LIST, ""},
    {1, PLAT_CTL_PUSH, "OK"},
};

// 108 "Find".
const plat_control_def_t FIND_CONTROLS[] = {
    {0, PLAT_CTL_STATIC, "Edge index"},
    {1000, PLAT_CTL_EDIT, "", PLAT_CTL_DIGITS},
    {0, PLAT_CTL_STATIC, "Node idex"},
    {1001, PLAT_CTL_EDIT, "", PLAT_CTL_DIGITS},
    {0, PLAT_CTL_STATIC, "City"},
    {1020, PLAT_CTL_COMBO, ""},
    {0, PLAT_CTL_STATIC, "Camera [X, Z]"},
    {0, PLAT_CTL_STATIC, "["},
    {1002, PLAT_CTL_EDIT, ""},
    {0, PLAT_CTL_STATIC, ","},
    {1003, PLAT_CTL_EDIT, ""},
    {0, PLAT_CTL_STATIC, "]"},
    {1, PLAT_CTL_PUSH, "Find"},
    {2, PLAT_CTL_PUSH, "Cancel"},
};

// 111 "Editor Settings".
const plat_control_def_t SETTINGS_CONTROLS[] = {
    {1050, PLAT_CTL_PUSH, "Background Color"},
    {1051, PLAT_CTL_PUSH, "Reload sun_data.def"},
    {1052, PLAT_CTL_PUSH, "Save sun_data.def"},
    {1130, PLAT_CTL_CHECK, "Show map"},
    {0, PLAT_CTL_STATIC, "Sun"},
    {1020, PLAT_CTL_COMBO, ""},
    {1053, PLAT_CTL_PUSH, "Diffuse color"},
    {1054, PLAT_CTL_PUSH, "Ambient color"},
    {1057, PLAT_CTL_PUSH, "Specular color"},
    {0, PLAT_CTL_STATIC, "Sky"},
    {1022, PLAT_CTL_COMBO, ""},
    {1055, PLAT_CTL_PUSH, "Fog color"},
    {0, PLAT_CTL_STATIC, "Fog density"},
    {1000, PLAT_CTL_EDIT, ""},
    {1056, PLAT_CTL_PUSH, "Save sky_data.def"},
    {1, PLAT_CTL_PUSH, "Close"},
};

// 121, the progress window: one centred text filling it.
const plat_control_def_t PROGRESS_CONTROLS[] = {
    {900, PLAT_CTL_STATIC, ""},
};

// In number order.
const plat_dialog_template_t TEMPLATES[] = {
    EDITOR_TEMPLATE(100, "Road Edge Properties", 444, 345, ROAD_CONTROLS),
    EDITOR_TEMPLATE(101, "Prefab Edge Properties", 211, 318, PREFAB_CONTROLS),
    EDITOR_TEMPLATE(102, "Node Properties", 213, 178, NODE_CONTROLS),
    EDITOR_TEMPLATE(103, "Prefab Edge Properties", 211, 157, PREFAB_TEMPLATE_CONTROLS),
    EDITOR_TEMPLATE(104, "Signs Properties", 433, 202, SIGNS_CONTROLS),
    EDITOR_TEMPLATE(105, "Model Item Properties", 211, 167, MODEL_CONTROLS),
    EDITOR_TEMPLATE(107, "Select Stamp", 352, 194, STAMP_CONTROLS),
    EDITOR_TEMPLATE(108, "Find", 211, 134, FIND_CONTROLS),
    EDITOR_TEMPLATE(110, "Buildings Edge Properties", 211, 186, BUILDINGS_CONTROLS),
    EDITOR_TEMPLATE(111, "Editor Settings", 231, 242, SETTINGS_CONTROLS),
    EDITOR_TEMPLATE(112, "Mover Properties", 272, 154, MOVER_CONTROLS),
    EDITOR_TEMPLATE(114, "Mission point Item Properties", 258, 127, MISSION_POINT_CONTROLS),
    EDITOR_TEMPLATE(115, "City Item Properties", 258, 127, CITY_CONTROLS),
    EDITOR_TEMPLATE(116, "Quest Properties", 272, 97, QUEST_CONTROLS),
    EDITOR_TEMPLATE(117, "No Weather Item Properties", 258, 127, NO_WEATHER_CONTROLS),
    EDITOR_TEMPLATE(118, "Misc Item Properties", 258, 162, MISC_CONTROLS),
    EDITOR_TEMPLATE(119, "Animated Model Item Properties", 272, 97, ANIMATED_MODEL_CONTROLS),
    EDITOR_TEMPLATE(120, "Mission Model Item Properties", 211, 271, MISSION_MODEL_CONTROLS),
    EDITOR_TEMPLATE(121, "", 272, 63, PROGRESS_CONTROLS),
};

#undef EDITOR_TEMPLATE

} // namespace

// Finds a template by its number, which is the only key that tells entries apart: 101 and 103
// carry the same caption, "Prefab Edge Properties", yet hold different controls. The result points
// into the constant table, so the caller must not free it and may keep it as long as it likes. A
// new dialog needs its own row in the table with an unused number; with a duplicate number the
// earlier row would win and the later one could not be reached from here.
const plat_dialog_template_t* editor_dialog_template(uint32_t number) {
    // The number cannot serve as an index, because the sequence has gaps at 106, 109 and 113.
    // Number 110, for example, stands at index 8, while 110 - 100 = 10 would give the row of 112.
    // The search compares each row's number and does not rely on the order, so a row out of place
    // would still be found. With 19 rows a plain scan is enough.
    for (const plat_dialog_template_t& entry : TEMPLATES)
        if (entry.number == number)
            return &entry;
    // Reached for a number that no row carries, such as 106 or 0. Callers have to test for null
    // before they read the caption or the controls; a dialog whose template is missing cannot be
    // shown, and do_modal and create report that as -1.
    return nullptr;
}

// Builds the virtual path of the script that belongs to a dialog number: 100 gives
// "/ui/editor/dialog/100.sii". The number is not looked up in the table and the file is not
// opened, so a path comes back for any number, and having one proves neither that the template nor
// that the script exists. The path is put together from the number alone, so renumbering a
// template also changes the script name that goes with it.
void editor_dialog_script(uint32_t number, char* out, uint32_t size) {
    // A null buffer or a size of 0 leaves everything untouched, since there is no room even for
    // the terminator. Otherwise snprintf ends the text within size bytes and cuts what does not
    // fit, without telling the caller: a size of 10 keeps just "/ui/edito". A three-digit number
    // needs 18 + 3 + 4 = 25 characters and the terminator, 26 bytes in all; the largest 32-bit
    // number has ten digits and needs 33.
    if (out && size)
        std::snprintf(out, size, "/ui/editor/dialog/%u.sii", number);
}

// Hands out the whole table for code that goes through every template instead of asking for one by
// number. The pointer is to the first row and count is the number of rows, so valid indexes run
// from 0 to count - 1. An index is not a dialog number: index 6 is template 107, so read the
// number from the row itself. The rows belong to this table and are not to be freed.
const plat_dialog_template_t* editor_dialog_templates(uint32_t& count) {
    // Taken from the array itself, so a new row is counted without a change here; the rows present
    // now give 19, from 100 to 121 without the three unused numbers. The value that count held
    // before is overwritten and never read, so the caller need not set it. The cast turns the
    // size_t of std::size into the 32-bit type of the interface.
    count = uint32_t(std::size(TEMPLATES));
    // The array decays to a pointer here and loses its length, which is why the count has to
    // travel beside it.
    return TEMPLATES;
}

} // namespace kelvo
