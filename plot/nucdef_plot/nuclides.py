"""Element symbols and nuclide names.

``nuclide_label(238, 92)`` is '²³⁸U', the way the field writes a nuclide;
``parse_nucleus`` reads the forms the project's commands accept: ``A:Z`` (238:92),
``238U`` and ``U238``, symbols in any case.
"""

import re

# Chemical symbols by charge number, hydrogen (Z = 1) to oganesson (Z = 118).
ELEMENT_SYMBOLS = (
    "H", "He", "Li", "Be", "B", "C", "N", "O", "F", "Ne",
    "Na", "Mg", "Al", "Si", "P", "S", "Cl", "Ar", "K", "Ca",
    "Sc", "Ti", "V", "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn",
    "Ga", "Ge", "As", "Se", "Br", "Kr", "Rb", "Sr", "Y", "Zr",
    "Nb", "Mo", "Tc", "Ru", "Rh", "Pd", "Ag", "Cd", "In", "Sn",
    "Sb", "Te", "I", "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd",
    "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb",
    "Lu", "Hf", "Ta", "W", "Re", "Os", "Ir", "Pt", "Au", "Hg",
    "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac", "Th",
    "Pa", "U", "Np", "Pu", "Am", "Cm", "Bk", "Cf", "Es", "Fm",
    "Md", "No", "Lr", "Rf", "Db", "Sg", "Bh", "Hs", "Mt", "Ds",
    "Rg", "Cn", "Nh", "Fl", "Mc", "Lv", "Ts", "Og",
)

_Z_OF_SYMBOL = {symbol.lower(): z for z, symbol in enumerate(ELEMENT_SYMBOLS, start=1)}
_SUPERSCRIPT = str.maketrans("0123456789", "⁰¹²³⁴⁵⁶⁷⁸⁹")


def nuclide_label(a, z):
    """The nuclide as the field writes it: '²³⁸U'; 'A=…, Z=…' beyond the known elements."""
    a, z = int(a), int(z)
    if 1 <= z <= len(ELEMENT_SYMBOLS):
        return str(a).translate(_SUPERSCRIPT) + ELEMENT_SYMBOLS[z - 1]
    return f"A={a}, Z={z}"


def parse_nucleus(text):
    """(A, Z) from '238:92', '238U' or 'U238' (any case); ValueError when it is none of them."""
    text = text.strip()
    match = re.fullmatch(r"(\d+):(\d+)", text)
    if match:
        a, z = int(match[1]), int(match[2])
    else:
        match = re.fullmatch(r"(\d+)([A-Za-z]{1,2})|([A-Za-z]{1,2})(\d+)", text)
        if not match:
            raise ValueError(f"'{text}' is not a nucleus (write A:Z, 238U or U238)")
        mass, symbol = (match[1], match[2]) if match[1] else (match[4], match[3])
        if symbol.lower() not in _Z_OF_SYMBOL:
            raise ValueError(f"'{text}': unknown element '{symbol}'")
        a, z = int(mass), _Z_OF_SYMBOL[symbol.lower()]
    if not 1 <= z < a:
        raise ValueError(f"'{text}': Z must be at least 1 and below A")
    return a, z
