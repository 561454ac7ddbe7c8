/*
 * Keeps one process-wide schema of types and properties behind a slim reader-writer lock. The
 * first call of any function here parses the schema from schema::text(). After that, each lookup
 * runs its body through read(), which holds the shared lock while the body runs and hands it the
 * schema as const. The two register functions take the exclusive lock to add to the schema, so
 * lookups can run on many threads at once while a registration waits for all of them to finish.
 */
#include "xaml/types/types.h"

#include <windows.h>

#include <fmt/format.h>

#include <mutex>
#include <shared_mutex>

#include "base/fatal.h"

namespace {

// A slim reader-writer lock: an uncontended shared acquire is one atomic
// operation (MinGW's std::shared_mutex costs several times more).
class RwLock {
public:
    // These four methods meet the lock requirements of std::unique_lock and std::shared_lock. SRW
    // locks are not recursive, so a body passed to read() must not call any function of this file,
    // or it may deadlock behind a waiting writer.
    void lock_shared() { AcquireSRWLockShared(&lock_); }
    void unlock_shared() { ReleaseSRWLockShared(&lock_); }
    void lock() { AcquireSRWLockExclusive(&lock_); }
    void unlock() { ReleaseSRWLockExclusive(&lock_); }

private:
    // SRWLOCK_INIT makes the lock usable without any call, and an SRW lock needs no cleanup.
    SRWLOCK lock_ = SRWLOCK_INIT;
};

struct Registry {
    RwLock lock;
    xaml::Schema schema;
};

// Built once by the first caller; concurrent first callers wait for it.
// Never destroyed, so the names it hands out live as long as the process.
Registry& registry() {
    // The schema is parsed before the pointer is stored, so no caller sees a half-built registry
    // and the parse needs no lock.
    static Registry* r = [] {
        auto* made = new Registry;
        made->schema = xaml::Schema::parse(schema::text());
        return made;
    }();
    return *r;
}

template <class Read>
auto read(Read&& body) {
    Registry& r = registry();
    std::shared_lock<RwLock> guard(r.lock);
    // The result is built while the guard is still held, and the lock is released only after the
    // return. The const cast limits bodies to the schema's read-only methods.
    return body(static_cast<const xaml::Schema&>(r.schema));
}

}  // namespace

namespace types {

using xaml::Schema;

std::optional<xaml::TypeId> find_type(std::string_view full_name) {
    return read([&](const Schema& s) { return s.find_type(full_name); });
}

xaml::TypeId required_type(std::string_view full_name) {
    const auto type = find_type(full_name);
    if (!type) fatal::fatal_error(fmt::format("unknown type {}", full_name));
    return *type;
}

std::string_view type_name(xaml::TypeId type) {
    return read([&](const Schema& s) { return std::string_view(s.type(type).full_name); });
}

xaml::TypeKind type_kind(xaml::TypeId type) {
    return read([&](const Schema& s) { return s.type(type).kind; });
}

std::optional<xaml::TypeId> base_type(xaml::TypeId type) {
    return read([&](const Schema& s) { return s.type(type).base; });
}

std::optional<xaml::PropertyType> text_conversion_type(xaml::TypeId type) {
    return read([&](const Schema& s) { return s.type(type).text_type; });
}

std::optional<xaml::PropertyId> content_property(xaml::TypeId type) {
    return read([&](const Schema& s) { return s.content_property(type); });
}

bool is_subtype(xaml::TypeId type, xaml::TypeId base) {
    return read([&](const Schema& s) { return s.is_subtype(type, base); });
}

// The name lookup and the subtype test run under one shared acquire, so no registration can fall
// between them. An unknown base name gives false.
bool is_subtype_named(xaml::TypeId type, std::string_view base_name) {
    return read([&](const Schema& s) {
        const auto base = s.find_type(base_name);
        return base && s.is_subtype(type, *base);
    });
}

std::optional<xaml::Member> find_member(xaml::TypeId type, std::string_view name) {
    return read([&](const Schema& s) { return s.find_member(type, name); });
}

std::string_view property_name(xaml::PropertyId property) {
    return read([&](const Schema& s) { return std::string_view(s.property(property).name); });
}

xaml::PropertyType property_type(xaml::PropertyId property) {
    return read([&](const Schema& s) { return s.property(property).value_type; });
}

xaml::PropertyFlags property_flags(xaml::PropertyId property) {
    return read([&](const Schema& s) { return s.property(property).flags; });
}

std::string_view property_default_text(xaml::PropertyId property) {
    return read([&](const Schema& s) { return std::string_view(s.property(property).default_text); });
}

xaml::TypeId property_owner(xaml::PropertyId property) {
    return read([&](const Schema& s) { return s.property(property).owner; });
}

std::size_t property_count() {
    return read([](const Schema& s) { return s.property_count(); });
}

std::size_t type_count() {
    return read([](const Schema& s) { return s.type_count(); });
}

xaml::TypeId register_type(const xaml::TypeDef& def) {
    Registry& r = registry();
    // The exclusive lock waits until every reader has left read(), and it blocks new readers until
    // the type is added.
    std::unique_lock<RwLock> guard(r.lock);
    return r.schema.add_type(def);
}

void register_property(xaml::TypeId owner, const xaml::PropertyDef& def) {
    Registry& r = registry();
    std::unique_lock<RwLock> guard(r.lock);
    r.schema.add_property(owner, def);
}

}  // namespace types
