#include "scan.hpp"

void SCAN(std::FILE*) {}
