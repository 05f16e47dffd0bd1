#!/usr/bin/env bash
# The Debian package and its manual pages: the pages render without a warning, the
# package built by the package-linux presets carries them compressed in
# share/man/man1, and lintian finds nothing wrong with them. lintian's other findings
# about the package are shown but do not fail the check.
set -euo pipefail
cd "$(dirname "$0")/../.."

scripts/deps.sh build package >/dev/null
status=0

# The sources, as groff reads them with every warning on: any message is a fault.
for page in packaging/man/*.1; do
  if messages=$(groff -man -Tutf8 -ww -z "$page" 2>&1) && [[ -z $messages ]]; then
    echo "package: $page renders cleanly"
  else
    echo "package: $page has warnings from groff:"
    printf '%s\n' "$messages"
    status=1
  fi
done

# The package, built as scripts/package.sh builds it (reusing build/package-linux).
preset=package-linux
cmake --preset $preset >/dev/null
cmake --build --preset $preset -j2 >/dev/null
if ! log=$(cpack --preset $preset 2>&1); then
  printf '%s\n' "$log"
  exit 1
fi
rm -rf build/packages/_CPack_Packages
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' build/$preset/CPackConfig.cmake)
deb=$(ls build/packages/pulsemeter_"${version}"_*.deb)
echo "package: $deb"

contents=$(dpkg-deb --contents "$deb")
for program in pulsemeter pulsemeter-sim; do
  if grep -q " ./usr/share/man/man1/$program\.1\.gz$" <<<"$contents"; then
    echo "package: has usr/share/man/man1/$program.1.gz"
  else
    echo "package: usr/share/man/man1/$program.1.gz is missing"
    status=1
  fi
done

# Every tag, informational and pedantic ones too; a tag about the manual pages fails
# the check. With --fail-on none lintian's status only says whether it could run.
lintian_status=0
report=$(lintian --fail-on none --tag-display-limit 0 --display-info --pedantic "$deb" 2>&1) ||
  lintian_status=$?
report=$(grep -v 'running with root privileges' <<<"$report" || true)
[[ -z $report ]] || printf '%s\n' "$report"
if ((lintian_status != 0)); then
  echo "package: lintian could not check the package (status $lintian_status)"
  exit 1
fi
# A line is "L: package: tag [context]". A tag is about the manual pages when lintian's
# manual-page check gives it, when its name says so (the names changed between
# lintian's versions: manpage-has-errors-from-man became groff-message), or when its
# context is a file under usr/share/man.
manual_check=$(grep -rl '^Check: documentation/manual' /usr/share/lintian/tags 2>/dev/null |
  sed 's#.*/##; s/\.tag$//' | tr '\n' ' ' || true)
manual_tags=$(awk -v listed=" $manual_check " '
  $1 ~ /^[EWIPX]:$/ && (index(listed, " " $3 " ") ||
    $3 ~ /manpage|man-page|manual|whatis|groff/ || $0 ~ /usr\/share\/man\//)' <<<"$report")
if [[ -n $manual_tags ]]; then
  echo "package: lintian finds fault with the manual pages:"
  printf '%s\n' "$manual_tags"
  status=1
else
  echo "package: lintian has nothing against the manual pages"
fi
exit $status
