// Which macro a call runs. Code sees the macros of its own module, else those of
// the modules that its module names by `use`, `import` or `require`; `Mod.m(...)`
// runs the macro of the module it names. The calls that a macro's quotation
// wrote are looked up where the macro was written first.
#include <algorithm>

#include "expander/expander.h"

namespace pel::expander {
namespace {

// Adds to `sight` the macros of `named` (called `name`) that it does not hold yet. One that a
// different module defines already makes the name and arity ambiguous, unless that module is `own`.
void add_named(MacroSight& sight, const std::string& name, const MacroTable& named, const std::string* own) {
    // An entry already in `sight` keeps its place. A later module with the same key only records
    // itself in `also`, and only the first such rival is kept. Nothing is recorded when the entry
    // comes from `own`, which is compared by address, or from a module of the same name.
    for (const auto& [key, def] : named) {
        auto [it, added] = sight.try_emplace(key, SeenMacro{&def, &name});
        SeenMacro& seen = it->second;
        if (added || seen.module == own || *seen.module == name || seen.also) continue;
        seen.also = &name;
    }
}

// Name and arity as diagnostics show them: `m` with arity 2 gives `m/2`.
std::string arity_text(std::string_view name, std::size_t arity) {
    return std::string(name) + "/" + std::to_string(arity);
}

}  // namespace

bool MacroModule::names(std::string_view module) const {
    return std::find(named.begin(), named.end(), module) != named.end();
}

// A module added again under a registered name replaces the earlier one.
void MacroRegistry::add(std::string name, MacroModule module) {
    modules_.insert_or_assign(std::move(name), std::move(module));
}

// Rebuilds each sight from scratch: its own macros first, so they win, then those of each
// registered module it names, skipping itself. The stored module pointers are the registry's keys,
// which `add_named` compares by address.
void MacroRegistry::link() {
    for (auto& [name, module] : modules_) {
        module.sight.clear();
        for (const auto& [key, def] : module.macros) module.sight.emplace(key, SeenMacro{&def, &name});
        for (const std::string& named : module.named) {
            auto other = modules_.find(named);
            if (other != modules_.end() && named != name) {
                add_named(module.sight, other->first, other->second.macros, &name);
            }
        }
    }
}

const MacroModule* MacroRegistry::find(std::string_view name) const {
    auto it = modules_.find(name);
    return it == modules_.end() ? nullptr : &it->second;
}

// `own` is looked up so that the pointer passed on is the registry's key string, matching what
// `link` stored; with `own` unregistered, no entry is exempt from ambiguity.
void MacroRegistry::see_into(MacroSight& sight, std::string_view name, std::string_view own) const {
    auto it = modules_.find(name);
    auto own_it = modules_.find(own);
    if (it != modules_.end()) {
        add_named(sight, it->first, it->second.macros, own_it == modules_.end() ? nullptr : &own_it->first);
    }
}

// Extends an already linked sight in place rather than relinking; repeated names and a module
// naming itself are ignored.
void MacroRegistry::name_also(std::string_view module, const std::string& named) {
    auto it = modules_.find(module);
    if (it == modules_.end() || it->second.names(named) || named == module) return;
    it->second.named.push_back(named);
    see_into(it->second.sight, named, module);
}

Expander::PlainMacro Expander::plain_macro(std::uint32_t origin, std::string_view name, std::size_t arity) const {
    if (!registry) return {find_macro(macros, name, arity)};
    if (arity > UINT32_MAX) return {};
    MacroKeyView key{name, static_cast<std::uint32_t>(arity)};
    auto pick = [&](const MacroSight& sight, const std::string& reader) -> PlainMacro {
        auto it = sight.find(key);
        if (it == sight.end()) return {};
        if (it->second.also) return {nullptr, &it->second, &reader};
        return {it->second.def};
    };
    // Written where the macro was: what that module sees comes first.
    if (const MacroModule* written = origin ? origin_modules[origin - 1] : nullptr; written && written != own_module) {
        // Origins are numbered from 1, with 0 meaning none, so number `origin` indexes slot
        // `origin - 1` of the parallel vectors.
        PlainMacro found = pick(written->sight, origins[origin - 1]->module);
        if (found.def || found.ambiguous) return found;
    }
    PlainMacro found = injected_sight ? pick(*injected_sight, module)
                       : own_module   ? pick(own_module->sight, module)
                                      : PlainMacro{};
    // The module's own function of that name and arity is what its call means, unless the module
    // defines such a macro too.
    if (!(found.def || found.ambiguous) || (own_module && own_module->macros.contains(key))) return found;
    // The macro came from a named module and this module defines no such macro, so a function of
    // that name and arity that the module defines takes the call.
    if (module_functions && module_functions->defined.contains(key)) return {};
    found.foreign = true;
    return found;
}

// With `m`/2 seen from both `A` and `B` by reader `C`, the text reads `macro m/2 is defined by
// both A and B, which C names; call it as A.m(...) or B.m(...)`.
Diagnostic Expander::ambiguous_macro(const PlainMacro& found, std::string_view name, std::size_t arity, Span at) const {
    const SeenMacro& seen = *found.ambiguous;
    std::string text(name);
    return error(at, "macro " + arity_text(name, arity) + " is defined by both " + *seen.module + " and " + *seen.also +
                         ", which " + *found.reader + " names; call it as " + *seen.module + "." + text + "(...) or " +
                         *seen.also + "." + text + "(...)");
}

Expander::RemoteMacro Expander::remote_macro(std::uint32_t origin, const std::string& module_name,
                                             std::string_view name, std::size_t arity) const {
    if (!registry) return {find_macro(macros, name, arity), false};
    const MacroModule* target = registry->find(module_name);
    if (!target || arity > UINT32_MAX) return {};
    const MacroDef* def = find_macro(target->macros, name, arity);
    if (!def) return {};
    auto sees = [&](const std::string& from, const MacroModule* reader) {
        return from == module_name || (reader && reader->names(module_name));
    };
    bool injected_here = std::any_of(injected.begin(), injected.end(),
                                     [&](const Injected& named) { return named.module == module_name; });
    const MacroHome* home = home_of(origin);
    if (sees(module, own_module) || injected_here || (home && sees(home->module, origin_modules[origin - 1]))) {
        return {def, false};
    }
    // Not visible from here: no definition is returned, and the flag tells whether the target
    // lists this key in `owned`.
    return {nullptr, target->owned.contains(MacroKeyView{name, static_cast<std::uint32_t>(arity)})};
}

const MacroDef* Expander::using_macro(const std::string& module_name, std::size_t arity) const {
    if (!registry) return find_macro(macros, "__using__", arity);
    const MacroModule* target = registry->find(module_name);
    return target ? find_macro(target->macros, "__using__", arity) : nullptr;
}

void Expander::inject(const std::string& module_name, Span at, bool imported) {
    if (!registry || module_name == module) return;
    if (own_module && own_module->names(module_name)) return;
    for (Injected& named : injected) {
        if (named.module != module_name) continue;
        named.imported = named.imported || imported;
        return;
    }
    injected.push_back(Injected{module_name, at, imported});
    // The first injection copies the own module's sight, so injected macros extend that copy
    // without changing the registry's; later injections extend the same copy.
    if (!injected_sight) injected_sight = own_module ? own_module->sight : MacroSight{};
    registry->see_into(*injected_sight, module_name, module);
}

std::uint32_t Expander::origin_of(const MacroHome* home) {
    if (!home) return 0;
    // Invocations come in runs of one macro, or of the macros of one module.
    if (!origins.empty() && origins.back() == home) return static_cast<std::uint32_t>(origins.size());
    // Homes A, B, A get numbers 1, 2 and 1 again; A's second lookup misses the fast path and is
    // found in `origin_numbers`.
    auto [it, added] = origin_numbers.try_emplace(home, static_cast<std::uint32_t>(origins.size() + 1));
    if (!added) return it->second;
    origins.push_back(home);
    origin_modules.push_back(registry ? registry->find(home->module) : nullptr);
    moved_origins.push_back(elsewhere(home));
    any_moved_origin = any_moved_origin || moved_origins.back();
    return it->second;
}

const MacroHome* Expander::home_of(std::uint32_t origin) const {
    return origin == 0 || origin > origins.size() ? nullptr : origins[origin - 1];
}

// Adds at most one note, and only to an error that has a span and no notes yet: the first moved
// site whose position equals that span names its macro and definition.
void note_moved_site(Diagnostic& error, std::span<const MovedSite> sites) {
    if (!error.notes.empty() || error.span == Span{}) return;
    for (const MovedSite& site : sites) {
        if (site.site != error.span) continue;
        error.notes.push_back(DiagNote{"macro " + site.macro, site.definition, site.file});
        return;
    }
}

}  // namespace pel::expander
