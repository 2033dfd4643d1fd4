/*
 * Hands the whole run to run_application and returns its status.
 */
#include "lib/startup.hpp"

int main() { return tarn::run_application(); }
