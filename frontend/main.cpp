// The program entry: the whole run is the front end's main road.
#include "frontend/host_main.h"

int main(int argc, char** argv) { return host_main(argc, argv); }
