#include "platform/name_services.h"

#include <nss.h>

void KeepNameServicesBuiltIn() {
  // Any other service (systemd, LDAP, mDNS) is a module a static program can
  // use only by loading the shared C library beside its own, and that does
  // not survive: the door crashed naming the owner of a refused link whom
  // /etc/passwd does not list, where "passwd: files systemd" is the rule.
  // A name only such a service knows is then shown as a number, or not
  // found.
  static constexpr struct {
    const char* database;
    const char* services;
  } kBuiltIn[] = {
      {"passwd", "files"}, {"group", "files"}, {"hosts", "files dns"}, {"services", "files"}, {"protocols", "files"}};
  for (const auto& b : kBuiltIn) __nss_configure_lookup(b.database, b.services);
}
