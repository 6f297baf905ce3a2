/*
 * Both numbers enter the text unchanged, so row must already count from 1.
 */
#include "damage_report.h"

namespace pcxhost {

std::string DataEndText(int row, int height) {
    return "the data end at row " + std::to_string(row) + " of " + std::to_string(height);
}

}  // namespace pcxhost
