# Installs packages without starting or enabling the services they bring
# (prometheus, munge, slurmd, slurmctld): the tests start instances of their
# own, and a CI machine must not run the system's, now or at the next boot.
# Sourced by .ci/run and .ci/check-services.
#
# While apt-get runs:
# - /usr/sbin/policy-rc.d answers 101 ("not allowed") to every start that
#   invoke-rc.d and deb-systemd-invoke are asked for; one that was there is
#   put back afterwards;
# - a systemd preset disables every unit: on a unit's first installation
#   deb-systemd-helper enables it through `systemctl preset`.
# Where a package enabled its service all the same (deb-systemd-helper makes
# the links itself where systemctl is missing; update-rc.d always makes the
# sysvinit start links), that service is disabled again. Then no link that
# starts a service at boot may be new.

ci_policy=/usr/sbin/policy-rc.d
ci_preset_dir=/etc/systemd/system-preset
ci_preset=$ci_preset_dir/00-korvanex-ci.preset

# The links that start a service at boot: systemd's (wants, requires and
# aliases under /etc/systemd/system; a mask links to /dev/null) and the
# sysvinit start links.
enabling_links() {
  {
    find /etc/systemd/system -type l ! -lname /dev/null 2>/dev/null || true
    find /etc/rc?.d -name 'S*' 2>/dev/null || true
  } | LC_ALL=C sort
}

# Puts back what install_without_services changed; idempotent.
restore_service_policy() {
  if [[ -n ${ci_saved_policy:-} ]]; then
    mv -f "$ci_saved_policy" "$ci_policy"
  else
    rm -f "$ci_policy"
  fi
  ci_saved_policy=""
  rm -f "$ci_preset"
  if [[ ${ci_made_preset_dir:-no} == yes ]]; then
    rmdir "$ci_preset_dir" 2>/dev/null || true
  fi
  ci_made_preset_dir=no
}

# install_without_services <apt-get install argument>...
install_without_services() {
  local before after new link name status=0 caller_trap done_names=" "
  before=$(enabling_links)
  caller_trap=$(trap -p EXIT)
  ci_saved_policy=""
  if [[ -e $ci_policy || -L $ci_policy ]]; then
    ci_saved_policy=$ci_policy.korvanex-ci-saved
    mv -f "$ci_policy" "$ci_saved_policy"
  fi
  ci_made_preset_dir=no
  [[ -d $ci_preset_dir ]] || { mkdir -p "$ci_preset_dir"; ci_made_preset_dir=yes; }
  trap restore_service_policy EXIT
  printf '#!/bin/sh\n# Written by .ci/run while it installs packages: no service starts.\nexit 101\n' >"$ci_policy"
  chmod 755 "$ci_policy"
  printf '# Written by .ci/run while it installs packages: no unit is enabled.\ndisable *\n' >"$ci_preset"

  apt-get install -y --no-install-recommends -o Dpkg::Use-Pty=0 "$@" || status=$?
  restore_service_policy
  if [[ -n $caller_trap ]]; then eval "$caller_trap"; else trap - EXIT; fi
  ((status == 0)) || return "$status"

  new=$(LC_ALL=C comm -13 <(printf '%s\n' "$before") <(enabling_links))
  while IFS= read -r link; do
    [[ -n $link ]] || continue
    name=${link##*/}
    if [[ $link == /etc/rc?.d/* ]]; then
      name=${name:3}
      [[ $done_names == *" $name "* ]] && continue
      done_names+="$name "
      echo "disabling $name (update-rc.d made its sysvinit start links, such as $link)"
      update-rc.d "$name" disable >/dev/null
    else
      echo "disabling $name (a package made $link)"
      deb-systemd-helper disable "$name" >/dev/null 2>&1 || rm -f "$link"
    fi
  done <<<"$new"

  after=$(enabling_links)
  new=$(LC_ALL=C comm -13 <(printf '%s\n' "$before") <(printf '%s\n' "$after"))
  if [[ -n $new ]]; then
    printf 'FAIL: installing the packages enabled services; these links start them at boot:\n' >&2
    printf '  %s\n' $new >&2
    return 1
  fi
  echo "no service started or enabled"
}
