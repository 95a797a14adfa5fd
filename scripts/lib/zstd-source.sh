# shellcheck shell=bash
# Fetches Debian's source package of libzstd, at the version of the installed
# native libzstd, into third_party/libzstd (gitignored). The Windows build
# compiles its decompressor from there, so both builds use one library version.
# Source with packages.sh; needs dpkg-dev (ensure_windows_toolchain).

ZSTD_SOURCE_DIR=third_party/libzstd
ZSTD_SOURCE_STAMP=$ZSTD_SOURCE_DIR/.debian-source-version

# apt-get source needs deb-src entries. When the machine has none, derive them
# from its binary entries for this release's suites, into a separate file, so
# that the mirror in use stays whatever the machine is configured with.
ensure_deb_src_entries() {
    local known
    known=$(apt-cache showsrc libzstd 2>/dev/null || true)
    if grep -q '^Package: libzstd$' <<<"$known"; then
        return 0
    fi
    local codename
    # shellcheck source=/dev/null
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    [ -n "$codename" ] || { echo "No release codename in /etc/os-release" >&2; return 1; }

    local derived822 derivedlist
    derived822=$(mktemp)
    derivedlist=$(mktemp)
    local file
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        # One deb822 stanza per blank-line-separated paragraph. A stanza is
        # copied when it holds binary entries for this release's suites; its
        # Types field is replaced, every other field (continuations included)
        # is kept as it is.
        awk -v codename="$codename" '
            function flush() {
                if (stanza != "" && binary && ours && enabled) print "Types: deb-src\n" stanza
                stanza = ""; binary = 0; ours = 0; enabled = 1
            }
            BEGIN { enabled = 1 }
            /^[ \t]*$/ { flush(); next }
            /^#/ { next }
            /^Types:/ { for (i = 2; i <= NF; i++) if ($i == "deb") binary = 1; next }
            /^Enabled:/ { if (tolower($2) == "no") enabled = 0 }
            /^Suites:/ {
                for (i = 2; i <= NF; i++)
                    if ($i == codename || index($i, codename "-") == 1) ours = 1
            }
            { stanza = stanza $0 "\n" }
            END { flush() }
        ' "$file" >>"$derived822"
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        # One-line form: "deb [options] uri suite components".
        awk -v codename="$codename" '
            $1 != "deb" { next }
            {
                suite = ""; i = 2
                if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
                suite = $(i + 1)
                if (suite == codename || index(suite, codename "-") == 1) {
                    sub(/^deb/, "deb-src"); print
                }
            }
        ' "$file" >>"$derivedlist"
    done

    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    if [ ! -s "$derived822" ] && [ ! -s "$derivedlist" ]; then
        rm -f "$derived822" "$derivedlist"
        echo "No Debian $codename entries to derive deb-src entries from" >&2
        return 1
    fi
    echo "Adding deb-src entries derived from the configured Debian sources" >&2
    if [ -s "$derived822" ]; then
        "${sudo[@]}" install -m 644 "$derived822" /etc/apt/sources.list.d/onefile-deb-src.sources
    fi
    if [ -s "$derivedlist" ]; then
        "${sudo[@]}" install -m 644 "$derivedlist" /etc/apt/sources.list.d/onefile-deb-src.list
    fi
    rm -f "$derived822" "$derivedlist"
    "${sudo[@]}" apt-get update -qq -o DPkg::Lock::Timeout=600 >/dev/null
}

# Unpacks the source package libzstd=$1 into $ZSTD_SOURCE_DIR and stamps it.
fetch_zstd_source() {
    local version=$1
    mkdir -p third_party
    local work
    work=$(mktemp -d third_party/libzstd-fetch.XXXXXX)
    # apt-get source unpacks with dpkg-source, applying Debian's patches.
    if ! (cd "$work" && apt-get source -qq --only-source "libzstd=$version" >apt.log 2>&1); then
        grep '^E:' "$work/apt.log" | head -n 1 >&2 || true
        rm -rf "$work"
        return 1
    fi
    local unpacked
    unpacked=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'libzstd-*' | head -n 1)
    if [ -z "$unpacked" ] || [ ! -f "$unpacked/lib/zstd.h" ]; then
        rm -rf "$work"
        echo "The libzstd $version source package has no lib/zstd.h" >&2
        return 1
    fi
    rm -rf "$ZSTD_SOURCE_DIR"
    mv "$unpacked" "$ZSTD_SOURCE_DIR"
    echo "$version" >"$ZSTD_SOURCE_STAMP"
    rm -rf "$work"
}

# The newest source version apt knows of with the given upstream version,
# other than the given Debian version.
newest_zstd_source_of_upstream() {
    local upstream=$1 excluded=$2 best="" version
    for version in $(apt-cache showsrc libzstd 2>/dev/null | awk '/^Version:/ { print $2 }'); do
        [ "$version" != "$excluded" ] || continue
        [ "$(upstream_of "$version")" = "$upstream" ] || continue
        if [ -z "$best" ] || dpkg --compare-versions "$version" gt "$best"; then
            best=$version
        fi
    done
    echo "$best"
}

# "1:1.5.4+dfsg2-5+deb12u1" -> "1.5.4+dfsg2": the upstream part, which fixes
# the library version in zstd.h.
upstream_of() {
    local version=${1#*:}
    echo "${version%-*}"
}

# Leaves the unpacked source tree of the installed libzstd in $ZSTD_SOURCE_DIR;
# does nothing when it is already there.
#
# A mirror may index a source it cannot serve (security updates are the usual
# case). Then the newest servable source of the same upstream version is used:
# zstd.h, and so the library version, is the same, but Debian's own patches of
# the newer revision are missing. That is reported on every run, and every run
# tries the exact version again.
ensure_zstd_source() {
    local installed
    installed=$(dpkg-query -W -f='${source:Version}' libzstd-dev)
    [ -n "$installed" ] || { echo "libzstd-dev is not installed" >&2; return 1; }
    local cached=""
    [ -f "$ZSTD_SOURCE_STAMP" ] && cached=$(cat "$ZSTD_SOURCE_STAMP")
    [ "$cached" != "$installed" ] || return 0

    ensure_deb_src_entries
    echo "Fetching the libzstd $installed source package" >&2
    fetch_zstd_source "$installed" && return 0

    local upstream fallback
    upstream=$(upstream_of "$installed")
    fallback=$(newest_zstd_source_of_upstream "$upstream" "$installed")
    if [ -z "$fallback" ]; then
        echo "No source package of libzstd $upstream can be fetched" >&2
        return 1
    fi
    echo "WARNING: libzstd $installed has no fetchable source; the Windows build" \
        "uses $fallback (same upstream $upstream, without that revision's patches)" >&2
    [ "$cached" = "$fallback" ] && return 0
    fetch_zstd_source "$fallback"
}
