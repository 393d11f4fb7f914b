#pragma once
// Window metrics for the GTK window: GTK scales by itself and its window sizes are client sizes.
namespace plenko {

struct OuterSize {
  int width;
  int height;
};

// Nothing to do on this platform: the toolkit handles scaling.
void setDPIAwareness();
// The outer window size for a client size: on this platform the client size itself.
OuterSize clientToOuter(int width, int height);

}  // namespace plenko
