# pe_resource.py PE_FILE TYPE OUT: writes the first resource of TYPE (a name,
# such as TYPELIB) of a Windows PE file to OUT. Used to take stdole2.tlb out
# of Wine's own stdole2.tlb module for widl's importlib.
import struct, sys
def extract(path, rtype, out):
    d = open(path, 'rb').read()
    pe = struct.unpack_from('<I', d, 0x3c)[0]
    nsec = struct.unpack_from('<H', d, pe + 6)[0]
    optsize = struct.unpack_from('<H', d, pe + 20)[0]
    sec = pe + 24 + optsize
    for i in range(nsec):
        name, vsize, va, rawsize, rawptr = struct.unpack_from('<8sIIII', d, sec + 40 * i)
        if name.rstrip(b'\0') == b'.rsrc':
            break
    else:
        sys.exit('no .rsrc')
    def entries(off):
        n1, n2 = struct.unpack_from('<HH', d, rawptr + off + 12)
        for k in range(n1 + n2):
            nm, tgt = struct.unpack_from('<II', d, rawptr + off + 16 + 8 * k)
            if nm & 0x80000000:
                o = rawptr + (nm & 0x7fffffff); ln = struct.unpack_from('<H', d, o)[0]
                nm = d[o + 2:o + 2 + 2 * ln].decode('utf-16-le')
            yield nm, tgt
    for nm, tgt in entries(0):
        if nm == rtype:
            off = tgt & 0x7fffffff
            while True:
                _, t = next(entries(off))
                if t & 0x80000000: off = t & 0x7fffffff; continue
                rva, size = struct.unpack_from('<II', d, rawptr + t)
                open(out, 'wb').write(d[rawptr + rva - va: rawptr + rva - va + size]); return
    sys.exit('no resource ' + rtype)
extract(sys.argv[1], sys.argv[2], sys.argv[3])
