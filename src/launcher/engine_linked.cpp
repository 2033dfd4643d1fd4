// Where the engine half is linked into the program itself (Windows, whose engine is loaded on
// demand already), running it is a call.
#include "launcher/engine.hpp"

namespace tarn {

int run_engine(EngineStart start) { return tarn_engine_main(&start); }

}  // namespace tarn
