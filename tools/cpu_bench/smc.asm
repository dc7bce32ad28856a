; Self-modifying code: a loop that rewrites the immediate of its own ADD every time round,
; two million times (as a packer or a timing loop patched in place does). Decoded blocks must
; not make this slower than the interpreter alone. DX:AX = 0 at the end.
        bits 16
        org 0
        push cs
        pop ds
        mov si, 2000
outer:  mov cx, 1000
inner:  inc byte [patch + 1]        ; the ADD's immediate, a few bytes on
        nop
patch:  add ax, strict word 0     ; 05 imm16
        loop inner
        dec si
        jnz outer
        xor ax, ax
        xor dx, dx
        hlt
