/*
 * Both calls do nothing here: GTK scales and sizes client areas itself.
 */
#include "platform/dpi.h"

namespace plenko {

void setDPIAwareness() {}

OuterSize clientToOuter(int width, int height) { return {width, height}; }

}  // namespace plenko
