/*
 * Creates and destroys interpreter contexts. interp_new sets up the value stack, flags, serial and
 * host services, then runs class registration under protect, so a step that raises yields null
 * instead of escaping. interp_free releases the heap, constant pool, symbols, stack and keyword
 * table. Warnings reach the host only through its trace callback.
 */
#include "runtime/interp.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <new>

#include "runtime/error.h"
#include "runtime/execute.h"
#include "runtime/heap.h"
#include "runtime/memory.h"
#include "runtime/string_rec.h"
#include "runtime/symbol.h"

namespace kelpo {

// Indexed by registration step like ClassRegistry::steps, so entry 0 is empty to keep the two
// aligned.
const char* const kRegistrationStepNames[kRegistrationSteps + 1] = {
    "",
    "NaN, Infinity and the global functions",
    "Date",
    "File, Folder",
    "Drive",
    "FileStream",
    "StringStream",
    "Math",
    "RegExp",
    "Array",
    "Boolean",
    "Function",
    "Number",
    "String",
    "Object",
    "ActiveXObject",
    "Enumerator",
    "RegKey",
    "RegValue",
    "INI",
    "Dialogs",
    "FontObject",
    "Shell",
    "Shortcut",
    "URLShortcut",
    "MCI",
    "ActiveXControl",
    "FlashPlayer",
    "MovieClip",
    "the URI functions",
    "Window",
    "Mail",
    "SendMail",
    "RecvMail",
    "Inet",
    "IPConfig",
    "SysInfo",
    "Socket",
    "Menu",
    "Application and its sub-objects",
    "SplashWnd",
    "Splash2",
    "Image",
    "Printer",
    "PConn",
    "DirectX",
    "Dll, DllParam",
    "Sound",
    "Encryption",
    "DiskInfo",
    "DesktopToy",
    "DataFile",
    "Form",
};

namespace {

void register_all(Interp* interp, const ClassRegistry* registry) {
    // Interned in the order of FixedSymbol and before anything else, so these names receive the
    // fixed ids 0 to 4.
    static const char* const fixed[] = {"__proto__", "prototype", "toSource", "toString",
                                        "valueOf"};
    for (const char* name : fixed) intern(interp, name);
    if (!registry) return;
    // Steps run in ascending order from 1, and a null step (a class not built) is skipped.
    for (int step = 1; step <= kRegistrationSteps; ++step)
        if (RegisterFn fn = registry->steps[static_cast<size_t>(step)]) fn(interp);
}

void release_constants(Interp* interp) {
    interp->const_texts.clear();
    xfree(interp->consts);
    interp->consts = nullptr;
    // Zeroed counts leave an empty pool, so a later release or load never sees the freed array.
    interp->const_count = interp->const_cap = 0;
}

} // namespace

Interp* interp_new(int stack_slots, void* user, uint32_t flag, const ClassRegistry* registry,
                   const HostServices* host) {
    std::unique_ptr<Interp> interp(new (std::nothrow) Interp{});
    if (!interp) return nullptr;
    interp->user = user;
    // Only the IF_CREATION bit of the caller's flag is kept; warnings start on.
    interp->flags = (flag & IF_CREATION) | IF_WARNINGS;
    if (host) interp->host = *host;
    // A request below 16 slots, zero included, is raised to 16.
    if (stack_slots < 16) stack_slots = 16;
    interp->stack_base = static_cast<Value*>(xcalloc(nullptr, size_t(stack_slots), sizeof(Value)));
    if (!interp->stack_base) return nullptr;
    interp->stack_slots = stack_slots;
    // The stack grows toward lower addresses, so an empty stack's pointer starts at the highest
    // slot.
    interp->saved_sp = stack_top_slot(interp.get());
    interp->gc_threshold = kDefaultGcThreshold;
    interp->executor = execute;
    static uint64_t next_serial = 0;
    // Pre-increment makes the first serial 1, so 0 stays free to mean "not loaded anywhere" in
    // Image::loaded_in.
    interp->serial = ++next_serial;

    // Ownership leaves the unique_ptr here because on failure interp_free deletes the context
    // itself.
    Interp* raw = interp.release();
    if (!protect(
            raw,
            [](Interp* i, void* reg) { register_all(i, static_cast<const ClassRegistry*>(reg)); },
            const_cast<ClassRegistry*>(registry))) {
        interp_free(raw);
        return nullptr;
    }
    return raw;
}

void interp_free(Interp* interp) {
    if (!interp) return;
    heap_release(interp);
    release_constants(interp);
    symbols_release(interp);
    xfree(interp->stack_base);
    if (interp->keywords && interp->keywords_free) interp->keywords_free(interp->keywords);
    delete interp;
}

void print_warning(Interp* interp, std::string_view text) {
    if (interp->host.trace_line) interp->host.trace_line(interp->host.context, text);
}

void print_warningf(Interp* interp, const char* format, ...) {
    char text[kMessageSize];
    va_list args;
    va_start(args, format);
    // Output longer than kMessageSize - 1 characters is cut short, never overflowing the buffer.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    print_warning(interp, text);
}

} // namespace kelpo
