// The credential store on the freedesktop Secret Service (gnome-keyring, KeePassXC, ...): items
// of the schema named after the application, told apart by the attribute "name", in the default
// collection. A locked item that the service would not unlock (no prompt possible, or the user
// dismissed it) is an error, not an absent entry: nothing may look signed out, or deleted, while
// its secret is still kept.

#include "platform/system/credential_store.hpp"

#include <memory>

#include <fmt/format.h>
#include <gio/gio.h>
#include <libsecret/secret.h>

#include "platform/system/data_dir.hpp"
#include "platform/system/gobject_ptr.hpp"

namespace qb::credential_store {
namespace {

constexpr const char* kNameAttribute = "name";
constexpr const char* kLockedSentence = "The keyring that holds the credential is locked.";

const SecretSchema* credential_schema() {
  static const SecretSchema schema = [] {
    SecretSchema described{};
    described.name = kAppIdentifier.data();
    described.flags = SECRET_SCHEMA_NONE;
    described.attributes[0] = {kNameAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return described;
  }();
  return &schema;
}

struct SecretValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;

struct ObjectListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ObjectListFree>;

// The store's description of a failure, without the D-Bus error name in front of it.
Error store_failure(GErrorPtr error) {
  if (!error) return fail("The credential store refused the operation.");
  g_dbus_error_strip_remote_error(error.get());
  return fail(error->message);
}

AttributesPtr attributes_for(const std::string& name) {
  return AttributesPtr(secret_attributes_build(credential_schema(), kNameAttribute, name.c_str(), nullptr));
}

Result<GObjectPtr<SecretService>> connect_to_service() {
  GError* raw_error = nullptr;
  GObjectPtr<SecretService> service(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw_error));
  GErrorPtr error(raw_error);
  if (!service) return store_failure(std::move(error));
  return service;
}

// The items kept under `name`, unlocked where the service allows it.
Result<ItemList> search_items(const std::string& name, SecretSearchFlags flags) {
  auto service = connect_to_service();
  if (!service) return std::move(service).take_error();
  GError* raw_error = nullptr;
  ItemList items(secret_service_search_sync(service->get(), credential_schema(), attributes_for(name).get(),
                                            static_cast<SecretSearchFlags>(flags | SECRET_SEARCH_UNLOCK), nullptr,
                                            &raw_error));
  GErrorPtr error(raw_error);
  if (error) return store_failure(std::move(error));
  return items;
}

SecretItem* item_of(const GList* node) { return static_cast<SecretItem*>(node->data); }

}  // namespace

Result<std::optional<std::string>> find_credential(std::string_view name) {
  auto items = search_items(std::string(name), SECRET_SEARCH_LOAD_SECRETS);
  if (!items) return std::move(items).take_error();
  if (!items->get()) return std::optional<std::string>();
  SecretItem* item = item_of(items->get());
  if (secret_item_get_locked(item)) return fail(kLockedSentence);
  SecretValuePtr value(secret_item_get_secret(item));
  if (!value) return fail(kLockedSentence);
  gsize length = 0;
  const gchar* content = secret_value_get(value.get(), &length);
  return std::optional<std::string>(std::string(content, length));
}

Result<void> store_credential(std::string_view name, std::string_view value) {
  auto service = connect_to_service();
  if (!service) return std::move(service).take_error();
  const std::string attribute(name);
  const std::string label = fmt::format("Quorbital: {}", name);
  SecretValuePtr secret(secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
  GError* raw_error = nullptr;
  const gboolean stored =
      secret_service_store_sync(service->get(), credential_schema(), attributes_for(attribute).get(),
                                SECRET_COLLECTION_DEFAULT, label.c_str(), secret.get(), nullptr, &raw_error);
  GErrorPtr error(raw_error);
  if (!stored || error) return store_failure(std::move(error));
  return {};
}

Result<void> erase_credential(std::string_view name) {
  auto items = search_items(std::string(name), SECRET_SEARCH_ALL);
  if (!items) return std::move(items).take_error();
  for (const GList* node = items->get(); node != nullptr; node = node->next) {
    if (secret_item_get_locked(item_of(node))) return fail(kLockedSentence);
  }
  for (const GList* node = items->get(); node != nullptr; node = node->next) {
    GError* raw_error = nullptr;
    const gboolean deleted = secret_item_delete_sync(item_of(node), nullptr, &raw_error);
    GErrorPtr error(raw_error);
    if (!deleted || error) return store_failure(std::move(error));
  }
  return {};
}

}  // namespace qb::credential_store
