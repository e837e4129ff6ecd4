// The desktop program: everything happens in the application library's `run`.
#include "desktop/lib.hpp"

int main(int argc, char** argv) { brevane_lib::run(argc, argv); }
