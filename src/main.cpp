#include "program/startup.hpp"

int main() { return tarn::run_application(); }
