"""What to install for an optional feature, as one pip command.

The command names the extra's own requirements, read from the installed
package's metadata, so that it works the same for a wheel and for a clone:
``pip install 'tessomat[video]'`` would look for a package of that name on
the index instead.
"""

import re
from importlib import metadata
from typing import List

_EXTRA = re.compile(r"""\bextra\s*==\s*["']([^"']+)["']""")


def requirements(extra: str) -> List[str]:
    """The requirements of `extra`, e.g. ['imageio<3,>=2.31', ...]; empty when
    tessomat's metadata cannot be read (run from a source tree)."""
    try:
        declared = metadata.requires("tessomat") or []
    except metadata.PackageNotFoundError:
        return []
    found = []
    for line in declared:
        requirement, _, marker = line.partition(";")
        match = _EXTRA.search(marker)
        if match and match.group(1) == extra:
            found.append(requirement.strip())
    return found


def install_hint(extra: str) -> str:
    """The pip command that installs what `extra` needs."""
    names = requirements(extra)
    if not names:
        return f"pip install '.[{extra}]' in tessomat's source folder"
    return "pip install " + " ".join(f"'{name}'" for name in names)
