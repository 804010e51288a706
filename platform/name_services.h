// Name lookups in a program that carries the C library inside it.
#pragma once

// Keeps the lookups of users, groups, hosts, services and protocols to the
// services built into the C library: the files in /etc, and DNS for hosts.
// For a program linked statically only: the shared C library's programs
// use every service /etc/nsswitch.conf names.
void KeepNameServicesBuiltIn();
