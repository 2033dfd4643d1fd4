/*
 * Builds the shell's context from the payload's assets and icon and the embedded permission sets,
 * on a thread with a stack of fixed size. The caller and the thread share one job record on the
 * caller's stack: the thread fills in either the result or the failure text, and the caller reads
 * it after joining. A failure ends the process with status 101.
 */
#include "program/shell_context.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "util/embedded.hpp"

namespace tarn {
namespace {

constexpr std::size_t kContextThreadStack = 8388608;
// Thread names are cut at 15 characters by the kernel.
constexpr const char* kContextThreadName = "generated veld context creation";

// The pointers borrow the caller's arguments, which stay alive because the caller waits for the
// thread.
struct ContextJob {
    const veld::Identity* identity;
    const Payload* payload;
    std::optional<veld::Context> result;
    std::string failure;
};

std::expected<veld::Context, std::string> build_context(const veld::Identity& identity, const Payload& payload) {
    veld::Context context;
    context.identity = identity;
    for (const auto& [name, data] : payload.records) {
        if (name.starts_with(kPayloadAssetPrefix)) context.assets.emplace(name.substr(6), data);
    }
    for (const auto& file : embedded_permission_files()) {
        auto capability = veld::parse_capability(file.content);
        if (!capability) return std::unexpected("permission set " + std::string(file.name) + ": " + capability.error());
        context.capabilities.push_back(std::move(*capability));
    }
    // A missing or undecodable icon is no error; the context then goes without a default window
    // icon.
    if (const std::string* icon = payload.find(kPayloadIcon)) {
        auto image = veld::decode_image(std::span(reinterpret_cast<const std::uint8_t*>(icon->data()), icon->size()));
        if (image) context.default_window_icon = std::move(*image);
    }
    return context;
}

void* run_context_job(void* data) {
    auto* job = static_cast<ContextJob*>(data);
    // The call refuses a longer name instead of shortening it, so the first 15 characters,
    // "generated veld ", are passed.
    pthread_setname_np(pthread_self(), std::string(kContextThreadName).substr(0, 15).c_str());
    auto context = build_context(*job->identity, *job->payload);
    if (context) {
        job->result = std::move(*context);
    } else {
        job->failure = context.error();
    }
    return nullptr;
}

}  // namespace

veld::Context construct_context_on_thread(const veld::Identity& identity, const Payload& payload) {
    ContextJob job{&identity, &payload, std::nullopt, {}};
    pthread_attr_t attributes;
    pthread_t thread;
    // The chain stops at the first failing call, so the thread starts only with the requested
    // stack size.
    bool created = pthread_attr_init(&attributes) == 0 &&
                   pthread_attr_setstacksize(&attributes, kContextThreadStack) == 0 &&
                   pthread_create(&thread, &attributes, run_context_job, &job) == 0;
    pthread_attr_destroy(&attributes);
    if (!created) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
        std::exit(101);
    }
    // The join makes the job's fields readable without a lock and keeps the job alive while the
    // thread uses it.
    pthread_join(thread, nullptr);
    if (!job.result) {
        std::fprintf(stderr, "the generated Veld `Context` panicked during creation: %s\n", job.failure.c_str());
        std::exit(101);
    }
    return std::move(*job.result);
}

}  // namespace tarn
