; One million INT 80h round trips into the host: the handler is a host-call stub followed by
; IRET. DX:AX = 0 at the end.
        bits 16
        org 0
        mov si, 1000
outer:  mov cx, 1000
inner:  int 80h
        loop inner
        dec si
        jnz outer
        xor ax, ax
        xor dx, dx
        hlt
